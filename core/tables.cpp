#include "tables.h"

#include <cmath>

#include "machine.h"

void build_trig_tables(Tables& t) {
    // i * k in extended precision from the stored single k, stored as double.
    const long double k = degree_factor;
    for (int i = 0; i <= 360; ++i) {
        t.cosine_table[i] = double(std::cos((long double)i * k));
        t.sine_table[i] = double(std::sin((long double)i * k));
    }
}

void build_divide_table(Tables& t) {
    t.divide_table[0] = 0;
    for (int i = 1; i <= 1024; ++i) t.divide_table[i] = round_checked((long double)i / 4.0L);
}

void build_cool_table(Tables& t, int lowest) {
    for (int i = lowest; i <= 0; ++i) t.cool_storage[i - cool_lowest_index] = 0;
    for (int i = 1; i <= 255; ++i) t.cool_storage[i - cool_lowest_index] = int16_t(i);
}
