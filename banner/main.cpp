/*
 * Runs the banner demo through program_main, whose result becomes the exit status.
 */
#include "banner.h"
#include "run_frame.h"

int main(int argc, char** argv) { return program_main(vespera3_demo, argc, argv); }
