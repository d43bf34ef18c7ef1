// The CRC-32 of the traces: every way of computing it against zlib's crc32,
// on random buffers of every length around the block sizes, at every
// alignment, carried on over pieces, and on a real frame image.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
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
