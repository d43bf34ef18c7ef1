/*
 * Reads two POSIX clocks and scales each to one integer, keeping no state.
 */
#include "clock.h"

#include <ctime>

int32_t system_time_of_day_hundredths() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    // Starts again from 0 at local midnight; 01:00:00.25 gives 360025.
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + int32_t(ts.tv_nsec / 10000000);
}

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
