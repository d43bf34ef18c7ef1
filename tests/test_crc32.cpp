// The CRC-32 of the traces: every way of computing it against zlib's crc32,
// on random buffers of every length around the block sizes, at every
// alignment, carried on over pieces, and on a real frame image; the same
// for the CRC taken while copying, and for the one the show of a frame
// image gives the trace.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "drift.h"
#include "frame_image.h"
#include "run_frame.h"
#include "test_support.h"

namespace {

uint32_t zlib_crc(uint32_t crc, const uint8_t* data, size_t size) { return uint32_t(crc32(crc, data, uInt(size))); }

std::vector<Crc32Path> available_paths() {
    std::vector<Crc32Path> paths;
    for (int i = 0; i < crc32_path_count; ++i)
        if (crc32_path_available(Crc32Path(i))) paths.push_back(Crc32Path(i));
    return paths;
}

}  // namespace

TEST(Crc32, MatchesZlibOnRandomBuffersOfEveryLengthAndAlignment) {
    std::mt19937 random(5);
    std::vector<uint8_t> buffer(70000 + 64);
    for (uint8_t& b : buffer) b = uint8_t(random());
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (size_t n : {511, 512, 513, 1023, 1024, 1025, 4096 + 17, 65536, 70000}) sizes.push_back(n);
    for (Crc32Path path : available_paths())
        for (size_t size : sizes)
            for (size_t offset : {0, 1, 7, 31}) {
                const uint8_t* p = buffer.data() + offset;
                for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu})
                    ASSERT_EQ(crc32_update_by(path, start, p, size), zlib_crc(start, p, size))
                        << "path " << int(path) << ", size " << size << ", offset " << offset << ", start " << start;
            }
}

// The copy of a part of the bytes: all of them, none, nearly all, half, and
// the shown rows of an image after its header.
TEST(Crc32, CopyingGivesZlibsValueAndAnExactCopy) {
    std::mt19937 random(7);
    std::vector<uint8_t> source(70000 + 64);
    for (uint8_t& b : source) b = uint8_t(random());
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 400; ++n) sizes.push_back(n);
    for (size_t n : {511, 512, 513, 767, 768, 769, 1023, 1024, 1025, 4096 + 17, 65532, 65536, 70000}) sizes.push_back(n);
    constexpr size_t guard = 40;  // bytes either side of the copy that must stay
    std::vector<uint8_t> target(guard + 70000 + 64 + guard);
    const auto untouched = [](uint8_t b) { return b == 0xA5; };
    for (Crc32Path path : available_paths())
        for (size_t size : sizes)
            for (size_t copy_size : {size, size_t(0), size - (size > 0), size / 2, size > 63360 ? 63360 : size / 3})
                for (size_t offset : {0, 4, 31}) {
                    const uint8_t* p = source.data() + offset;
                    std::fill(target.begin(), target.end(), uint8_t(0xA5));
                    uint8_t* t = target.data() + guard + offset % 3;
                    const std::string what = "path " + std::to_string(int(path)) + ", size " + std::to_string(size) +
                                             ", copied " + std::to_string(copy_size) + ", offset " + std::to_string(offset);
                    ASSERT_EQ(crc32_copy_by(path, 0x1234ABCDu, t, p, copy_size, size), zlib_crc(0x1234ABCDu, p, size)) << what;
                    ASSERT_TRUE(std::equal(p, p + copy_size, t)) << what;
                    ASSERT_TRUE(std::all_of(target.data(), t, untouched) &&
                                std::all_of(t + copy_size, target.data() + target.size(), untouched))
                        << what << ": a byte outside the copy was written";
                }
}

TEST(Crc32, CarriesOnOverPiecesLikeZlib) {
    std::mt19937 random(6);
    std::vector<uint8_t> buffer(20000);
    for (uint8_t& b : buffer) b = uint8_t(random());
    for (int trial = 0; trial < 50; ++trial) {
        uint32_t ours = 0, theirs = 0;
        for (size_t at = 0; at < buffer.size();) {
            const size_t piece = std::min(buffer.size() - at, size_t(random() % 700));
            ours = crc32_update(ours, buffer.data() + at, piece);
            theirs = zlib_crc(theirs, buffer.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(ours, theirs) << "trial " << trial;
    }
}

TEST(Crc32, FrameCrcIsZlibsOnAFrameImage) {
    TestMachine m(vespera2_demo.data_list);
    std::unique_ptr<FrameImage> image(new FrameImage{});
    std::unique_ptr<Drift> drift(new Drift{});
    start_drift(*m, *image, *drift);
    for (int frame = 0; frame < 50; ++frame) {
        drift_frame(*m, *image, *drift);
        ASSERT_EQ(frame_crc(*image), zlib_crc(0, image->bytes, frame_image_size)) << "frame " << frame;
        for (Crc32Path path : available_paths())
            ASSERT_EQ(crc32_update_by(path, 0, image->bytes, frame_image_size), frame_crc(*image)) << "path " << int(path);
    }
}

// The trace takes its CRC while the shown rows are copied to the screen: the
// same value as frame_crc on the image, and the same screen as a show
// without it, for whole rows at every row count the demos use, for none,
// and for rows narrower than the screen.
TEST(Crc32, ShowingAFrameGivesTheFrameCrc) {
    TestMachine m(vespera2_demo.data_list), plain(vespera2_demo.data_list);
    enter_graphics_mode(*m);
    enter_graphics_mode(*plain);
    std::unique_ptr<FrameImage> image(new FrameImage{});
    std::unique_ptr<Drift> drift(new Drift{});
    start_drift(*m, *image, *drift);
    for (int frame = 0; frame < 20; ++frame) {
        drift_frame(*m, *image, *drift);
        uint32_t crc = 0;
        show_frame_image(*m, *image, vespera2_demo.show_x, vespera2_demo.show_y, &crc);
        show_frame_image(*plain, *image, vespera2_demo.show_x, vespera2_demo.show_y);
        ASSERT_EQ(crc, zlib_crc(0, image->bytes, frame_image_size)) << "frame " << frame;
        ASSERT_EQ(std::memcmp(m->screen, plain->screen, sizeof m->screen), 0) << "frame " << frame;
    }
    const struct {
        int width, rows, x, y;
    } shows[] = {{320, 198, 0, 1}, {320, 197, 0, 2}, {320, 200, 0, 0}, {320, 0, 0, 0}, {100, 150, 7, 30}, {1, 200, 319, 0}};
    for (const auto& s : shows) {
        image->bytes[0] = uint8_t(s.width * 8);
        image->bytes[1] = uint8_t(s.width * 8 >> 8);
        image->bytes[2] = uint8_t(s.rows);
        image->bytes[3] = 0;
        uint32_t crc = 0;
        show_frame_image(*m, *image, int16_t(s.x), int16_t(s.y), &crc);
        show_frame_image(*plain, *image, int16_t(s.x), int16_t(s.y));
        EXPECT_EQ(crc, frame_crc(*image)) << s.width << " x " << s.rows;
        EXPECT_EQ(crc, zlib_crc(0, image->bytes, frame_image_size)) << s.width << " x " << s.rows;
        EXPECT_EQ(std::memcmp(m->screen, plain->screen, sizeof m->screen), 0) << s.width << " x " << s.rows;
    }
}
