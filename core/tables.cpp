#include "tables.h"

#include "machine.h"

void build_trig_tables(Tables& t) {
    // i * k in extended precision from the stored single k, stored as double.
    const Real k = degree_factor;
    for (int i = 0; i <= 360; ++i) {
        t.cosine_table[i] = double(real_cos(Real(i) * k));
        t.sine_table[i] = double(real_sin(Real(i) * k));
    }
}

void build_divide_table(Tables& t) {
    t.divide_table[0] = 0;
    for (int i = 1; i <= 1024; ++i) t.divide_table[i] = round_checked(Real(i) / 4);
}

void build_cool_table(Tables& t, int lowest) {
    for (int i = lowest; i <= 0; ++i) t.cool_storage[i - cool_lowest_index] = 0;
    for (int i = 1; i <= 255; ++i) t.cool_storage[i - cool_lowest_index] = int16_t(i);
}
