// The banner demo: a comb-seeded fire, three orbiting balls and the bouncing
// text "-Emberglow-". (To be built.)
#pragma once

#include "run_frame.h"

void run_vespera3(Machine& m, RunFrame& rf);
extern const ProgramInfo vespera3_program;
