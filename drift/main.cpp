#include "drift.h"

int main(int argc, char** argv) { return program_main(vespera2_program, argc, argv); }
