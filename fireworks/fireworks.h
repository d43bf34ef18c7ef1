// The fireworks demo: keys launch rockets and bombs that burst into sparks;
// sparks that land light the flame source line. (To be built.)
#pragma once

#include "run_frame.h"

void run_vespera4(Machine& m, RunFrame& rf);
extern const ProgramInfo vespera4_program;
