// The fire palette, written straight to the VGA DAC through its ports.
#pragma once

#include <cstdint>

struct Machine;

struct DacEntry {
    int16_t red, green, blue;
};

void write_dac(Machine& m, int16_t index, int16_t red, int16_t green, int16_t blue);
DacEntry read_dac(Machine& m, int16_t index);

// Entry 0 to black by its four port writes, without going through write_dac.
void black_entry_zero_in_place(Machine& m);

// Three ramps of 85 (black-red, red-yellow, yellow-white) from the single
// 0.74. Entry 0 is left to the caller: vespera4 sets it black through
// write_dac, vespera2 by the four port writes in place.
void set_ramp_palette(Machine& m);
// Four bands of 64: black, black-red, red-yellow, yellow-white. Entry 255 is
// left as the default palette had it. Entry 0 is not touched here.
void set_band_palette(Machine& m);

// A 6-bit DAC component as an 8-bit colour component: 0 stays 0 and 63
// becomes 255, with the top bits repeated below as the DAC's output spans
// its range.
constexpr uint8_t widen_dac_component(uint8_t c) { return uint8_t((c & 63) << 2 | (c & 63) >> 4); }

// The standard VGA palette that entering mode 13h loads.
extern const uint8_t (&default_vga_palette)[256][3];
