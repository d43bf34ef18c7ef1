#include "drift.h"
#include "run_frame.h"

int main(int argc, char** argv) { return program_main(vespera2_demo, argc, argv); }
