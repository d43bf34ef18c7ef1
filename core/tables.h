// Start-up lookup tables: cosine and sine by whole degree, the rounded
// division of a neighbour sum by four, and the cooling step that stops at 0.
#pragma once

#include <cstdint>

// Degrees to radians as the programs store it: the single nearest 3.14 / 180.
constexpr float degree_factor = 0.017444444f;

constexpr int cool_lowest_index = -2;  // vespera4 cools by 2, the others by 1

struct Tables {
    double cosine_table[361];
    double sine_table[361];
    int16_t divide_table[1025];
    int16_t cool_storage[256 - cool_lowest_index];  // cool_table[i] at cool_storage[i + 2]
};

inline int16_t cool_table(const Tables& t, int i) { return t.cool_storage[i - cool_lowest_index]; }

void build_trig_tables(Tables& t);
void build_divide_table(Tables& t);
// Entries 1..255 = their index; `lowest`..0 stay 0 (the program's -cooling).
void build_cool_table(Tables& t, int lowest);
