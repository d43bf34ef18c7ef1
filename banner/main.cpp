#include "banner.h"

int main(int argc, char** argv) { return program_main(vespera3_program, argc, argv); }
