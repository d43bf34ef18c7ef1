#include "banner.h"

#include "orbits.h"
#include "sprites.h"

static const char vespera3_data_list[] = VESPERA_ORBIT_DATA VESPERA_BALL_DATA;
const ProgramInfo vespera3_program = {"vespera3", vespera3_data_list, run_vespera3};

void run_vespera3(Machine& m, RunFrame& rf) { speed_report(m, rf); }
