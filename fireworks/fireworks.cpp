#include "fireworks.h"

#include "sprites.h"

static const char vespera4_data_list[] = VESPERA_BALL_DATA VESPERA_SPARK_DATA;
const ProgramInfo vespera4_program = {"vespera4", vespera4_data_list, run_vespera4};

void run_vespera4(Machine& m, RunFrame& rf) { speed_report(m, rf); }
