#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/tif_turn.h"
#include "imaging/tif_file.h"
#include "support/tif_test_support.h"
#include "testsupport/sandbox.h"

using namespace tiftest;

namespace {

// Every kernel on a unit of random rows, zero rows and full rows, and on a blank unit, at
// odd byte offsets and with output rows forward and backward: the portable kernel against a
// transpose bit by bit, every other one against the portable kernel.
TEST(TurnKernels, EveryKernelTurnsAUnitAsThePortableOne) {
    std::vector<tif::TurnKernel> kernels = tif::TurnKernels();
    ASSERT_EQ(std::string(kernels[0].name), "portable");
    constexpr int kRowBytes = 29;
    std::mt19937 rng(5);
    std::vector<uint8_t> image(64 * kRowBytes);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng());
    std::fill_n(&image[5 * kRowBytes], kRowBytes, 0x00);
    std::fill_n(&image[40 * kRowBytes], kRowBytes, 0xFF);
    std::vector<uint8_t> blank(64 * kRowBytes, 0);
    for (std::vector<uint8_t>* unit : {&image, &blank}) {
        const uint8_t* rows[64];
        for (int r = 0; r < 64; ++r)
            rows[r] = &(*unit)[static_cast<size_t>((r * 37) % 64) * kRowBytes];  // any order
        for (int at : {0, 1, 7, 13, 21}) {
            for (int64_t step : {8, 11, -9}) {
                const size_t span = 64 * static_cast<size_t>(std::abs(step));
                auto run = [&](tif::TurnUnitFn fn) {
                    std::vector<uint8_t> out(span + 8, 0xA5);
                    fn(rows, at, step > 0 ? out.data() : out.data() + span - 9, step);
                    return out;
                };
                std::vector<uint8_t> want(span + 8, 0xA5);
                uint8_t* o = step > 0 ? want.data() : want.data() + span - 9;
                for (int c = 0; c < 64; ++c)
                    for (int r = 0; r < 64; ++r) {
                        uint8_t& byte = o[c * step + r / 8];
                        bool on = rows[r][at + c / 8] & (0x80 >> (c % 8));
                        uint8_t mask = static_cast<uint8_t>(0x80 >> (r % 8));
                        byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
                    }
                for (const tif::TurnKernel& k : kernels)
                    EXPECT_EQ(run(k.fn), want) << k.name << " at " << at << " step " << step;
            }
        }
    }
}

// The turned reads over every kernel, at sizes that cut units, passes of 512 rows and
// blocks of rows that are no multiple of 64 (the wide image), from strips and tiles.
TEST(TurnKernels, TurnedReadsAgreeOverEveryKernel) {
    zmtest::Sandbox sb;
    struct Case {
        int w, h;
        bool tiled;
    } cases[] = {{203, 1100, false}, {333, 517, true}, {1'120'000, 130, false}};
    int seed = 40;
    for (const Case& c : cases) {
        ZMIMGINFO info = Info(c.w, c.h, 1, 1);
        std::vector<uint8_t> image = RandomImage(info, ++seed);
        ZMIMGINFO file = info;
        file.rowsPerStrip = 13;
        if (c.tiled) {
            file.tiled = 1;
            file.tileWidth = file.tileLength = 48;
        }
        ASSERT_TRUE(WriteImage(sb.WinPath("k.tif"), file, image));
        for (bool ccw : {false, true}) {
            size_t out = (c.h + 7) / 8;
            // The narrow images in bands of 37 columns; the wide one only around its ends.
            std::vector<std::pair<int, int>> reads;
            if (c.w < 1000)
                for (int first = 0; first < c.w; first += 37)
                    reads.push_back({first, std::min(37, c.w - first)});
            else
                reads = {{0, 3}, {77, 64}, {c.w - 200, 200}};
            for (const tif::TurnKernel& k : tif::TurnKernels()) {
                tif::UseTurnKernel(k.fn);
                CTifFile r;
                ASSERT_TRUE(r.Open(sb.WinPath("k.tif").c_str()));
                for (auto [first, n] : reads) {
                    std::vector<uint8_t> got(out * n);
                    ASSERT_TRUE(ccw ? r.ReadLinesR270(got.data(), first, n)
                                    : r.ReadLinesR90(got.data(), first, n));
                    EXPECT_EQ(got, TurnedByHand(image, info, ccw, first, n))
                        << k.name << " " << c.w << "x" << c.h << (ccw ? " R270 " : " R90 ")
                        << first;
                }
            }
            tif::UseTurnKernel(nullptr);
        }
    }
}

}  // namespace
