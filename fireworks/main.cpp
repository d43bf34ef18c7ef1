#include "fireworks.h"

int main(int argc, char** argv) { return program_main(vespera4_program, argc, argv); }
