#include "fireworks.h"
#include "run_frame.h"

int main(int argc, char** argv) { return program_main(vespera4_demo, argc, argv); }
