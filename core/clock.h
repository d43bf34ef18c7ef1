// The two clocks of the program: the local time of day, which the emulated
// machine's timer reads, and a monotonic clock for pacing and timeouts.
#pragma once

#include <cstdint>

// The local time of day from the system clock, in hundredths of a second.
int32_t system_time_of_day_hundredths();

// Nanoseconds on a clock that never jumps.
int64_t monotonic_ns();
