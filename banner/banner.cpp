#include "banner.h"

#include <cmath>

#include "frame_image.h"
#include "machine.h"
#include "palette.h"

static const char vespera3_data_list[] = VESPERA_ORBIT_DATA VESPERA_BALL_DATA;

const char banner_text[] = "-Emberglow-";

// --- The renderer -----------------------------------------------------------

void build_row_start(RowStart& rs) {
    for (int i = 1; i <= 200; ++i) rs.row_start[i] = uint16_t(320 * i - 320);
}

void draw_glyph_row(FrameImage& image, int base, int c, uint8_t bits) {
    for (int k = 0; k < 8; ++k) {
        if (!(bits & (1 << k))) continue;
        const int offset = base + c - k;
        // With the banner's text and positions nothing falls outside; the
        // test keeps the header whole for any position.
        if (offset < 4 || offset >= int(frame_image_size)) continue;
        image.bytes[offset] = banner_colour;
    }
}

void draw_banner(Machine& m, FrameImage& image, const RowStart& rs, const char* text, int16_t x,
                 int16_t y) {
    // One jitter for the whole text, so the characters shimmer together.
    const int j = random_below(m, 4);
    int c = (x - 2) + (j + 1);
    for (const char* ch = text; *ch; ++ch) {
        const int code = uint8_t(*ch);
        c += 8;  // before drawing: the first character's right edge is x + 7 + j
        for (int r = 0; r < 8; ++r) {
            const int row = y + r;
            if (row < 0 || row > 200) continue;  // no such entry in row_start
            // The font is read afresh for every row, as from the machine's ROM.
            draw_glyph_row(image, rs.row_start[row], c, rom_font_byte(code, r));
        }
    }
}

// --- The frame loop ---------------------------------------------------------

void seed_banner_row(Machine& m, FrameImage& image, BannerSeeding& s) {
    uint8_t* seed = image.bytes + seed_row_offset;
    for (int c = 1; c <= 319; ++c) {
        const int q = c - 1;
        if (++s.seed_counter == 10) {
            // Both values are drawn on every seeded column, comb or not.
            const bool hot = random_below(m, 2) + 1 == 1;
            if (hot && comb_column_heats(c)) seed[q] = 255;
            if (random_below(m, 15) + 1 == 2) seed[q] = 0;
            s.seed_counter = 1;
        }
    }
}

void bounce_banner(BannerMotion& b) {
    b.banner_x = int16_t(b.banner_x + b.banner_dx);
    b.banner_y = int16_t(b.banner_y + b.banner_dy);
    if (b.banner_x > 230) b.banner_dx = -1;
    if (b.banner_x < 10) b.banner_dx = 1;
    if (b.banner_y > 190) b.banner_dy = -1;
    if (b.banner_y < 10) b.banner_dy = 1;
}

void start_banner(Machine& m, FrameImage& image, Banner& b) {
    build_row_start(b.rs);
    start_orbit_fire(m, image, b.fire, banner_cooling, set_band_palette, banner_row_count);
}

bool banner_frame(Machine& m, FrameImage& image, Banner& b) {
    draw_orbits(image, b.fire.orbits, b.fire.tables, b.fire.bitmaps);
    propagate_fire(image, b.fire.fire);
    seed_banner_row(m, image, b.seeding);
    // Drawn after the fire step, the text is shown crisp this frame and
    // becomes heat in the next.
    draw_banner(m, image, b.rs, banner_text, b.motion.banner_x, b.motion.banner_y);
    bounce_banner(b.motion);
    return false;
}

using BannerSteps = DemoSteps<Banner, start_banner, banner_frame>;
const Demo vespera3_demo = {"vespera3", vespera3_data_list, sizeof(Banner),
                            BannerSteps::start, BannerSteps::frame, 0, 2, true};
