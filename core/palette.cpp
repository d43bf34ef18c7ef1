#include "palette.h"

#include "machine.h"

void write_dac(Machine& m, int16_t index, int16_t red, int16_t green, int16_t blue) {
    port_out(m, 0x3C8, index);
    port_out(m, 0x3C9, red);
    port_out(m, 0x3C9, green);
    port_out(m, 0x3C9, blue);
}

DacEntry read_dac(Machine& m, int16_t index) {
    port_out(m, 0x3C7, index);
    DacEntry e;
    e.red = port_in(m, 0x3C9);
    e.green = port_in(m, 0x3C9);
    e.blue = port_in(m, 0x3C9);
    return e;
}

void black_entry_zero_in_place(Machine& m) {
    port_out(m, 0x3C8, 0);
    port_out(m, 0x3C9, 0);
    port_out(m, 0x3C9, 0);
    port_out(m, 0x3C9, 0);
}

void set_ramp_palette(Machine& m) {
    const Real s = 0.74f;  // the single nearest 0.74, widened exactly
    for (int j = 1; j <= 85; ++j) {
        const int16_t v = round_checked(j * s - 1);
        write_dac(m, int16_t(j), v, 0, 0);
        write_dac(m, int16_t(85 + j), 63, v, 0);
        write_dac(m, int16_t(170 + j), 63, 63, v);
    }
}

void set_band_palette(Machine& m) {
    for (int16_t j = 0; j <= 63; ++j) {
        write_dac(m, j, 0, 0, 0);
        write_dac(m, int16_t(63 + j), j, 0, 0);
        write_dac(m, int16_t(127 + j), 63, j, 0);
        write_dac(m, int16_t(191 + j), 63, 63, j);
    }
}

// The VGA's power-on palette for mode 13h: the 16 text colours, 16 greys,
// then nine runs of 24 hues round the colour circle (blue, magenta, red,
// yellow, green, cyan) at three intensities and three saturations each, and
// eight blacks.
static constexpr uint8_t text_colours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// The five levels of each run, from the low component to the full one.
static constexpr uint8_t run_levels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};

struct DefaultPalette {
    uint8_t rgb[256][3];
    constexpr DefaultPalette() : rgb{} {
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) rgb[i][c] = text_colours[i][c];
        for (int i = 0; i < 16; ++i) rgb[16 + i][0] = rgb[16 + i][1] = rgb[16 + i][2] = greys[i];
        for (int run = 0; run < 9; ++run) {
            const uint8_t* L = run_levels[run];
            for (int h = 0; h < 24; ++h) {
                // Around the circle one component at a time climbs from low
                // to full or falls from full to low, in steps of one level.
                const int phase = h / 4, step = h % 4;
                uint8_t r = 0, g = 0, b = 0;
                switch (phase) {
                case 0: r = L[step], g = L[0], b = L[4]; break;      // blue -> magenta
                case 1: r = L[4], g = L[0], b = L[4 - step]; break;  // magenta -> red
                case 2: r = L[4], g = L[step], b = L[0]; break;      // red -> yellow
                case 3: r = L[4 - step], g = L[4], b = L[0]; break;  // yellow -> green
                case 4: r = L[0], g = L[4], b = L[step]; break;      // green -> cyan
                case 5: r = L[0], g = L[4 - step], b = L[4]; break;  // cyan -> blue
                }
                uint8_t* e = rgb[32 + 24 * run + h];
                e[0] = r, e[1] = g, e[2] = b;
            }
        }
    }
};
static constexpr DefaultPalette default_palette_data{};
const uint8_t (&default_vga_palette)[256][3] = default_palette_data.rgb;
