// The pixel picture: its layout, the scaling, and the sixel and kitty
// encoders, each read back by a decoder of its own here (sixel) or libpng
// (the kitty picture's PNG).
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/terminal_kitty.h"
#include "host/terminal_pixels.h"
#include "host/terminal_sixel.h"

namespace {

// One pane and the picture expected in it. The first line holds the arguments for
// layout_pixel_picture in the order it takes them, with sizes in pixels and 0 for a maximum that
// sets no limit; the second holds the results. The picture starts offset_x, offset_y pixels inside
// the cell at origin_column, origin_row. In the first case 49 usable rows of 13 give a height of
// 637 and so a width of 849. The 111 pixels left of 960 put 55 before the picture, which is 9
// cells of 6 and 1 pixel.
struct PixelLayoutCase {
    int columns, rows, cell_width, cell_height, max_width, max_height, spare_rows;
    int width, height, origin_column, origin_row, offset_x, offset_y;
};

TEST(PixelLayout, FourThirdsCentred) {
    const PixelLayoutCase cases[] = {
        // xterm, 160 x 50 cells of 6 x 13, sixel (one row spare, the terminal's limit)
        {160, 50, 6, 13, 960, 650, 1, 849, 637, 9, 0, 1, 0},
        // kitty, 160 x 50 cells of 9 x 20: height decides
        {160, 50, 9, 20, 0, 0, 0, 1333, 1000, 5, 0, 8, 0},
        // a tall pane: width decides, centred down
        {40, 50, 10, 20, 0, 0, 0, 400, 300, 0, 17, 0, 10},
        // a huge pane: the biggest picture, in the middle
        {400, 100, 10, 20, 0, 0, 0, 1920, 1440, 104, 14, 0, 0},
    };
    for (const PixelLayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        auto l = std::make_unique<PixelLayout>();
        ASSERT_TRUE(layout_pixel_picture(*l, c.columns, c.rows, c.cell_width, c.cell_height, c.max_width,
                                         c.max_height, c.spare_rows));
        EXPECT_EQ(l->width, c.width);
        EXPECT_EQ(l->height, c.height);
        EXPECT_EQ(l->origin_column, c.origin_column);
        EXPECT_EQ(l->origin_row, c.origin_row);
        EXPECT_EQ(l->offset_x, c.offset_x);
        EXPECT_EQ(l->offset_y, c.offset_y);
        // Whole pixels can't always be exactly 4:3, so a small error is allowed: 849 x 637 gives
        // 2547 against 2548.
        EXPECT_LE(std::abs(l->width * 3 - l->height * 4), 4);
        // An offset of a whole cell or more would belong in the origin instead.
        EXPECT_LT(l->offset_x, c.cell_width);
        EXPECT_LT(l->offset_y, c.cell_height);
    }
    auto l = std::make_unique<PixelLayout>();
    // The single row is the spare one, which leaves no height for a picture.
    EXPECT_FALSE(layout_pixel_picture(*l, 80, 1, 8, 16, 0, 0, 1));  // no room
    EXPECT_FALSE(layout_pixel_picture(*l, 80, 24, 0, 0, 0, 0, 0));  // no cell size
}

// A screen whose pixel (x, y) is (x + 7 * y) & 255.
std::vector<uint8_t> pattern_screen() {
    // Neighbouring columns differ by 1 and neighbouring rows by 7, so a source pixel that is off
    // by one either way shows up as a wrong value.
    std::vector<uint8_t> screen(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) screen[320 * y + x] = uint8_t((x + 7 * y) & 255);
    return screen;
}

TEST(PixelLayout, ScalingTakesTheNearestScreenPixel) {
    const auto screen = pattern_screen();
    auto l = std::make_unique<PixelLayout>();
    ASSERT_TRUE(layout_pixel_picture(*l, 100, 40, 8, 16, 0, 0, 0));  // 800 x 600: 2.5 x 3 a pixel
    std::vector<uint8_t> picture(size_t(l->width) * l->height);
    scale_screen_to_picture(screen.data(), *l, picture.data());
    for (int j = 0; j < l->height; ++j)
        for (int i = 0; i < l->width; ++i) {
            // The expected source is the screen pixel under the centre of the picture pixel;
            // doubling both sides keeps the half in whole numbers. At 800 wide, i = 1 gives 960 /
            // 1600 = 0 and i = 2 gives 1600 / 1600 = 1.
            const int x = (2 * i + 1) * 320 / (2 * l->width), y = (2 * j + 1) * 200 / (2 * l->height);
            ASSERT_EQ(picture[size_t(j) * l->width + i], screen[320 * y + x]) << i << "," << j;
        }
    // The ends matter most: the last picture pixel must map to the last screen pixel and not one
    // beyond it, as 1599 * 320 / 1600 is 319 when rounded down.
    EXPECT_EQ(l->column_source[0], 0);
    EXPECT_EQ(l->column_source[l->width - 1], 319);
    EXPECT_EQ(l->row_source[l->height - 1], 199);
}

// --- Sixel ---------------------------------------------------------------------

struct SixelImage {
    int width = 0, height = 0;
    std::vector<int> pixels;          // register, -1 where nothing was drawn
    // Only the registers that the stream defines are filled in.
    int registers[256][3];            // RGB percent
    bool overdrawn = false;           // a pixel drawn twice
};

// Reads a sixel image as a terminal would, strictly.
SixelImage decode_sixel(const std::string& s) {
    SixelImage img;
    // The q ends the introducer. The 1 in its second parameter makes unset bits leave the
    // background alone, which is what keeps the offset area transparent.
    size_t i = s.find('q');
    EXPECT_EQ(s.substr(0, 8), "\x1bP0;1;0q");
    EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
    ++i;
    EXPECT_EQ(s[i], '"');
    int a, b, w, h, n;
    // %n stores how many characters were read and isn't counted in the result, so four numbers
    // give 4 and n then moves i past the raster attributes.
    EXPECT_EQ(std::sscanf(s.c_str() + i, "\"%d;%d;%d;%d%n", &a, &b, &w, &h, &n), 4);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    i += size_t(n);
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * h, -1);
    int colour = 0, x = 0, band = 0;
    // The two bytes of the closing escape sequence aren't picture data.
    const size_t end = s.size() - 2;
    // Reads digits at the shared position i and leaves i on the first character that isn't one;
    // with no digits it returns 0.
    const auto number = [&]() {
        int v = 0;
        while (i < end && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        return v;
    };
    while (i < end) {
        const char c = s[i];
        if (c == '#') {
            ++i;
            // A register number alone selects the colour. When a semicolon follows, it is also a
            // definition: 2 for RGB, then three percentages.
            colour = number();
            if (s[i] == ';') {
                ++i;
                EXPECT_EQ(number(), 2);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(s[i], ';');
                    ++i;
                    img.registers[colour][k] = number();
                }
            }
            continue;
        }
        // Goes back to the left edge of the same band, so that another colour can be laid over the
        // same six rows; the minus sign below moves on to the next band.
        if (c == '$') { x = 0; ++i; continue; }
        if (c == '-') { x = 0; band += 6; ++i; continue; }
        int count = 1;
        if (c == '!') {
            ++i;
            count = number();
        }
        // Each data character is a column of six pixels, offset by 63 from its value, with the
        // lowest bit at the top. So ? draws nothing, @ only the top pixel and ~ all six.
        const int v = s[i++] - '?';
        EXPECT_TRUE(v >= 0 && v < 64) << int(s[i - 1]);
        for (int k = 0; k < count; ++k, ++x)
            for (int bit = 0; bit < 6; ++bit)
                if (v >> bit & 1) {
                    EXPECT_LT(x, w);
                    EXPECT_LT(band + bit, h);
                    // The expectations above only record a failure, so the write itself has to be
                    // skipped here.
                    if (x >= w || band + bit >= h) continue;
                    int& p = img.pixels[size_t(band + bit) * w + x];
                    // Each pixel has one colour, so a second write means that two colours claimed
                    // it, even if the last one happens to be right.
                    if (p >= 0) img.overdrawn = true;
                    p = colour;
                }
    }
    return img;
}

TEST(Sixel, EveryPixelOnceInItsColour) {
    // A picture of noise and runs, at an offset inside its first cell.
    const int width = 203, height = 77, offset_x = 5, offset_y = 3;
    // With the offset the image is 208 x 80: thirteen full bands and a last one of two rows, where
    // bits below the image would be caught by the decoder.
    std::vector<uint8_t> picture(size_t(width) * height);
    uint32_t seed = 12345;
    for (size_t k = 0; k < picture.size(); ++k) {
        seed = seed * 1103515245 + 12345;
        // Every third stretch of 40 pixels is a run, the others are noise: pixels 120 to 159 are
        // all 1, while 40 to 119 are random. This exercises both repeats and single columns.
        picture[k] = (k / 40) % 3 == 0 ? uint8_t(k / 97) : uint8_t(seed >> 24);
    }
    uint8_t rgb[256][3];
    for (int c = 0; c < 256; ++c) rgb[c][0] = uint8_t(c), rgb[c][1] = uint8_t(255 - c), rgb[c][2] = uint8_t(c * 7);
    SixelPalette palette;
    make_sixel_palette(rgb, 256, palette);
    auto scratch = std::make_unique<SixelScratch>();
    sixel_scratch_init(*scratch);
    std::vector<char> out(4 << 20);
    for (int round = 0; round < 2; ++round) {  // the scratch is clean again after a picture
        const size_t n = encode_sixel(*scratch, picture.data(), width, height, offset_x, offset_y, palette,
                                      out.data(), out.size());
        ASSERT_GT(n, 0u);
        const SixelImage img = decode_sixel(std::string(out.data(), n));
        ASSERT_EQ(img.width, offset_x + width);
        ASSERT_EQ(img.height, offset_y + height);
        EXPECT_FALSE(img.overdrawn);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const int got = img.pixels[size_t(y) * img.width + x];
                if (x < offset_x || y < offset_y) {
                    ASSERT_EQ(got, -1) << x << "," << y;  // the offset stays transparent
                } else {
                    const int index = picture[size_t(y - offset_y) * width + x - offset_x];
                    ASSERT_EQ(got, index) << x << "," << y;
                    // Registers hold percentages, rounded to the nearest: a component of 2 becomes
                    // 327 / 255 = 1, and 255 becomes 100.
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(img.registers[got][k], (rgb[index][k] * 100 + 127) / 255);
                }
            }
    }
    // Too little room: nothing, and the next picture is still right.
    EXPECT_EQ(encode_sixel(*scratch, picture.data(), width, height, 0, 0, palette, out.data(), 9000), 0u);
    // The scratch is the one the failed call used, so anything left in it would spoil this
    // picture. With no offset, image pixel 0 is picture[0].
    const size_t n = encode_sixel(*scratch, picture.data(), width, height, 0, 0, palette, out.data(), out.size());
    const SixelImage img = decode_sixel(std::string(out.data(), n));
    EXPECT_FALSE(img.overdrawn);
    EXPECT_EQ(img.pixels[0], picture[0]);
}

TEST(Sixel, FewerRegistersFoldTheColoursOntoACube) {
    uint8_t rgb[256][3];
    for (int c = 0; c < 256; ++c) rgb[c][0] = rgb[c][1] = rgb[c][2] = uint8_t(c);
    // Among the greys, entry 7 is made pure red. Its neighbours are nearly black, so a mapping by
    // index rather than by colour would give it the wrong register.
    rgb[7][0] = 255, rgb[7][1] = 0, rgb[7][2] = 0;
    SixelPalette palette;
    // Three levels a channel would need 27 registers, more than the 16 there are, so two levels
    // and 8 registers are used. Black gets the first and white the last.
    make_sixel_palette(rgb, 16, palette);  // a VT340: 2 x 2 x 2
    EXPECT_EQ(palette.count, 8);
    for (int c = 0; c < 256; ++c) ASSERT_LT(palette.register_of[c], 8);
    const uint8_t* red = palette.rgb[palette.register_of[7]];
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(palette.register_of[0], 0);
    EXPECT_EQ(palette.register_of[255], 7);
    make_sixel_palette(rgb, 0, palette);  // not known: all 256
    EXPECT_EQ(palette.count, 256);
    EXPECT_EQ(palette.register_of[200], 200);
}

// --- kitty ---------------------------------------------------------------------

std::string base64_decode(const std::string& text) {
    // Collects six bits a character and emits a byte once eight are there. For TW, 19 and 22 make
    // 1238, and 1238 >> 4 is 77, the letter M, with four bits left over. Older bits shift out of v
    // harmlessly.
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Padding ends the text, so if a chunk before the last were padded, the output would be
        // cut short and the size check in the test would fail.
        if (c == '=') break;
        const char* p = std::strchr(alphabet, c);
        EXPECT_NE(p, nullptr);
        v = v << 6 | uint32_t(p - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(v >> bits & 255);
        }
    }
    return out;
}

TEST(Kitty, ChunkedIndexedPngThatReadsBack) {
    const int width = 640, height = 480;
    const auto screen = pattern_screen();
    auto l = std::make_unique<PixelLayout>();
    // 80 x 24 cells of 8 x 20 are exactly 640 x 480, already 4:3, so the picture fills the pane.
    ASSERT_TRUE(layout_pixel_picture(*l, 80, 24, 8, 20, 0, 0, 0));
    ASSERT_EQ(l->width, width);
    ASSERT_EQ(l->height, height);
    std::vector<uint8_t> picture(size_t(width) * height);
    scale_screen_to_picture(screen.data(), *l, picture.data());
    uint8_t rgb[256][3];
    for (int c = 0; c < 256; ++c) rgb[c][0] = uint8_t(c), rgb[c][1] = uint8_t(c / 2), rgb[c][2] = uint8_t(255 - c);

    auto encoder = std::make_unique<KittyEncoder>();
    ASSERT_TRUE(kitty_encoder_init(*encoder));
    // The PNG stays inside the encoder and only its length is returned, so this has to come before
    // encode_kitty_image, which is given that length.
    const size_t png = encode_indexed_png(*encoder, picture.data(), width, height, rgb);
    ASSERT_GT(png, 0u);
    std::vector<char> out(4 << 20);
    const size_t n = encode_kitty_image(*encoder, png, 3, 4, out.data(), out.size());
    ASSERT_GT(n, 0u);
    const std::string text(out.data(), n);

    // The chunks: the first with the keys, the rest "m=1" but the last "m=0",
    // each at most 4096 characters.
    std::string data;
    size_t at = 0;
    int chunks = 0;
    bool last = false;
    while (at < text.size()) {
        ASSERT_EQ(text.compare(at, 3, "\x1b_G"), 0);
        const size_t semicolon = text.find(';', at), end = text.find("\x1b\\", at);
        ASSERT_LT(semicolon, end);
        const std::string keys = text.substr(at + 3, semicolon - at - 3);
        if (chunks == 0) {
            // The last four characters are the comma and the m key, which depends on whether more
            // chunks follow; they are checked below.
            EXPECT_EQ(keys.substr(0, keys.size() - 4), "a=T,f=100,i=1,p=1,q=2,C=1,X=3,Y=4");
        }
        ASSERT_FALSE(last);
        last = keys.substr(keys.size() - 3) == "m=0";
        if (!last) {
            ASSERT_EQ(keys.substr(keys.size() - 3), "m=1");
        }
        ASSERT_LE(end - semicolon - 1, 4096u);
        data += text.substr(semicolon + 1, end - semicolon - 1);
        at = end + 2;
        ++chunks;
    }
    EXPECT_TRUE(last);
    // The picture must be big enough to need splitting, or the m=1 chunks would go untested.
    EXPECT_GT(chunks, 1);
    const std::string file = base64_decode(data);
    ASSERT_EQ(file.size(), png);

    // libpng reads it back: the same size, indices and palette.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
    EXPECT_EQ(int(image.width), width);
    EXPECT_EQ(int(image.height), height);
    // Set between the two read calls: the first fills in the file's own format, and the buffer
    // size below depends on this one. With RGB, libpng applies the palette, so one comparison
    // checks both indices and colours.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    // A sample is enough here. 997 is prime, so the step doesn't line up with the width of 640 and
    // the samples fall in changing columns.
    for (size_t k = 0; k < picture.size(); k += 997)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(pixels[3 * k + c], rgb[picture[k]][c]) << k;
    // The scaled picture's repeated rows make it small.
    EXPECT_LT(png, picture.size() / 4);

    // No room: nothing.
    EXPECT_EQ(encode_kitty_image(*encoder, png, 0, 0, out.data(), 100), 0u);
    kitty_encoder_end(*encoder);
}

}  // namespace
