#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../src/tif_turn.h"
#include "imaging/tif_file.h"
#include "support/tif_test_support.h"
#include "testsupport/sandbox.h"

using namespace imaging;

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

// The turn split over threads gives the rows of one thread: 1-bit and 8-bit images from
// strips and tiles, in both directions, read in bands (through the kept rows) and whole
// (straight into the caller's rows). The chosen counts split blocks into uneven shares; the
// large image goes threaded by its size alone.
TEST(TurnThreads, SplitTurnsEqualOneThread) {
    zmtest::Sandbox sb;
    struct Case {
        int w, h, bits;
        bool tiled;
        int threads;  // 0: as many as the size asks for
    } cases[] = {{2300, 1300, 1, false, 3},
                 {1700, 1111, 1, true, 4},
                 {333, 700, 8, false, 2},
                 {300, 520, 8, true, 3},
                 {9000, 4000, 1, false, 0}};
    ASSERT_GT(tif::TurnThreads(int64_t{9000} * 500), 1);
    int seed = 70;
    for (const Case& c : cases) {
        ZMIMGINFO info = Info(c.w, c.h, 1, c.bits);
        std::vector<uint8_t> image = RandomImage(info, ++seed);
        std::fill_n(image.begin() + image.size() / 3, image.size() / 5, 0);  // blank units
        ZMIMGINFO file = info;
        file.rowsPerStrip = 29;
        if (c.tiled) {
            file.tiled = 1;
            file.tileWidth = 112;
            file.tileLength = 80;
        }
        ASSERT_TRUE(WriteImage(sb.WinPath("t.tif"), file, image));
        const size_t out = c.bits == 1 ? (c.h + 7) / 8 : static_cast<size_t>(c.h);
        const int band = c.w / 3 + 1;
        for (bool ccw : {false, true}) {
            auto turned = [&](int threads) {
                tif::UseTurnThreads(threads);
                std::vector<uint8_t> banded(out * c.w), whole(out * c.w);
                CTifFile r;
                EXPECT_TRUE(r.Open(sb.WinPath("t.tif").c_str()));
                for (int first = 0; first < c.w; first += band) {
                    int n = std::min(band, c.w - first);
                    EXPECT_TRUE(ccw ? r.ReadLinesR270(&banded[out * first], first, n)
                                    : r.ReadLinesR90(&banded[out * first], first, n));
                }
                EXPECT_TRUE(ccw ? r.ReadLinesR270(whole.data(), 0, c.w)
                                : r.ReadLinesR90(whole.data(), 0, c.w));
                tif::UseTurnThreads(0);
                EXPECT_EQ(banded, whole);
                return whole;
            };
            EXPECT_EQ(turned(c.threads), turned(1))
                << c.w << "x" << c.h << " " << c.bits << (c.tiled ? " tiles" : " strips")
                << (ccw ? " R270" : " R90");
        }
    }
}

// A block that fails to decode while others turn the one before: the read fails with zero
// rows, and so does the next.
TEST(TurnThreads, DecodeErrorStopsTheSplitTurn) {
    zmtest::Sandbox sb;
    ZMIMGINFO info = Info(3000, 3000, 1, 1);
    info.rowsPerStrip = 100;
    std::vector<uint8_t> image = RandomImage(info, 3);
    ASSERT_TRUE(WriteImage(sb.WinPath("t.tif"), info, image));
    std::string bytes = sb.ReadFile("t.tif");
    std::vector<Entry> dir = Directory(bytes);
    const Entry* offsets = Find(dir, 273);
    ASSERT_EQ(offsets->count, 30u);
    for (int i = 0; i < 4; ++i)  // strip 25 lies past the end
        bytes[offsets->value + 4 * 25 + i] = '\x7F';
    sb.WriteFile("t.tif", bytes);
    tif::UseTurnThreads(4);
    CTifFile r;
    ASSERT_TRUE(r.Open(sb.WinPath("t.tif").c_str()));
    std::vector<uint8_t> rows(375 * 10, 0xA5);
    EXPECT_FALSE(r.ReadLinesR90(rows.data(), 0, 10));
    EXPECT_EQ(rows, std::vector<uint8_t>(rows.size(), 0));
    EXPECT_FALSE(r.ReadLinesR270(rows.data(), 100, 10));
    tif::UseTurnThreads(0);
}

// The kept rows of a walk in bands, taken where they lie, are the rows the turned reads give;
// none are given before a read, for the other direction, before the kept ones or for the
// band that reaches the last row.
TEST(TurnedReads, KeptRowsEqualTheReadRows) {
    zmtest::Sandbox sb;
    for (int bits : {1, 8}) {
        ZMIMGINFO info = Info(500, 301, 1, bits);
        std::vector<uint8_t> image = RandomImage(info, 90 + bits);
        ASSERT_TRUE(WriteImage(sb.WinPath("v.tif"), info, image));
        const int64_t out = bits == 1 ? (301 + 7) / 8 : 301;
        for (int direction : {90, 270}) {
            CTifFile r;
            ASSERT_TRUE(r.Open(sb.WinPath("v.tif").c_str()));
            EXPECT_FALSE(r.KeptTurnedRows(0, 10, direction));
            std::vector<uint8_t> rows(static_cast<size_t>(out * 60));
            ASSERT_TRUE(direction == 90 ? r.ReadLinesR90(rows.data(), 40, 60)
                                        : r.ReadLinesR270(rows.data(), 40, 60));
            EXPECT_FALSE(r.KeptTurnedRows(100, 10, 360 - direction));
            EXPECT_FALSE(r.KeptTurnedRows(39, 10, direction));
            EXPECT_FALSE(r.KeptTurnedRows(450, 50, direction));
            for (int first = 40; first < 450; first += 70) {
                int n = std::min(70, 450 - first);
                TifKeptRows view = r.KeptTurnedRows(first, n, direction);
                ASSERT_TRUE(view) << first;
                const uint8_t* kept = view.Rows();
                const int64_t pitch = view.Pitch();
                ASSERT_GE(pitch, out);
                std::vector<uint8_t> got;
                for (int i = 0; i < n; ++i)
                    got.insert(got.end(), kept + i * pitch, kept + i * pitch + out);
                EXPECT_EQ(got, TurnedByHand(image, info, direction == 270, first, n))
                    << bits << " " << direction << " " << first;
            }
        }
    }
}

// Sets the budget of kept turned rows while it lives.
class TurnedBudget {
  public:
    explicit TurnedBudget(int64_t bytes) : before_(SetTifTurnedRowsBudget(bytes)) {}
    ~TurnedBudget() { SetTifTurnedRowsBudget(before_); }

  private:
    int64_t before_;
};

// Images of 300 columns and 1000 rows: a file walking them turned keeps at most 300 rows of
// 128 bytes (125 and the pitch), 38400 bytes.
constexpr int kCols = 300, kTurnedBytes = 125;
constexpr int64_t kKept = 300 * 128;

struct TurnedFile {
    ZMIMGINFO info = Info(kCols, 1000, 1, 1);
    std::vector<uint8_t> image;
    CTifFile file;

    TurnedFile(const zmtest::Sandbox& sb, const char* name, uint32_t seed)
        : image(RandomImage(info, seed)) {
        EXPECT_TRUE(WriteImage(sb.WinPath(name), info, image));
        EXPECT_TRUE(file.Open(sb.WinPath(name).c_str()));
    }
    // Turned rows [first, first + n) as ReadLinesR90 gives them equal the image's.
    bool ReadsRight(int first, int n) {
        std::vector<uint8_t> rows(static_cast<size_t>(kTurnedBytes) * n);
        return file.ReadLinesR90(rows.data(), first, n) &&
               rows == TurnedByHand(image, info, false, first, n);
    }
    bool Kept(int first, int n) { return static_cast<bool>(file.KeptTurnedRows(first, n, 90)); }
    // The rows of a view equal the image's.
    bool ViewRight(const TifKeptRows& v, int first, int n) const {
        std::vector<uint8_t> got;
        for (int i = 0; i < n; ++i)
            got.insert(got.end(), v.Rows() + i * v.Pitch(), v.Rows() + i * v.Pitch() + 125);
        return got == TurnedByHand(image, info, false, first, n);
    }
};

// The kept rows of all open files stay within one budget, the least recently used dropped
// first; a dropped file reads right again, and a view keeps its rows after the drop.
TEST(TurnedReads, KeptRowsOfAllFilesShareOneBudget) {
    zmtest::Sandbox sb;
    TurnedBudget budget(100000);  // two files' rows, not three
    TurnedFile a(sb, "a.tif", 1), b(sb, "b.tif", 2), c(sb, "c.tif", 3);
    EXPECT_EQ(TifTurnedRowsKept(), 0);
    ASSERT_TRUE(a.ReadsRight(0, 10));
    ASSERT_TRUE(b.ReadsRight(0, 10));
    EXPECT_EQ(TifTurnedRowsKept(), 2 * kKept);
    ASSERT_TRUE(a.Kept(10, 10));  // a is used again: b is now the least recently used
    ASSERT_TRUE(c.ReadsRight(0, 10));
    EXPECT_EQ(TifTurnedRowsKept(), 2 * kKept);
    EXPECT_FALSE(b.Kept(10, 10));

    // b is decoded again and drops c, the least recently used once a is used; a view of c
    // keeps c's rows valid.
    TifKeptRows view = c.file.KeptTurnedRows(20, 30, 90);
    ASSERT_TRUE(view);
    EXPECT_TRUE(a.Kept(10, 10));
    ASSERT_TRUE(b.ReadsRight(10, 10));
    EXPECT_TRUE(b.Kept(20, 10));
    EXPECT_FALSE(c.Kept(20, 10));
    EXPECT_TRUE(a.Kept(20, 10));
    EXPECT_EQ(TifTurnedRowsKept(), kKept + 290 * 128);
    EXPECT_TRUE(c.ViewRight(view, 20, 30));
    view = {};
    ASSERT_TRUE(c.ReadsRight(250, 40));

    // Closing a file lets go of its rows; a lower budget drops what no longer fits.
    a.file.Close();
    EXPECT_EQ(TifTurnedRowsKept(), (290 + 50) * 128);
    SetTifTurnedRowsBudget(kKept);
    EXPECT_LE(TifTurnedRowsKept(), kKept);
    SetTifTurnedRowsBudget(0);
    EXPECT_EQ(TifTurnedRowsKept(), 0);
    EXPECT_TRUE(b.ReadsRight(0, 300));
    EXPECT_TRUE(c.ReadsRight(5, 17));
    EXPECT_EQ(TifTurnedRowsKept(), 0);
}

// Two renderers on two threads, each with its files: the views one holds stay valid while
// the other's reads drop its rows.
TEST(TurnedReads, AViewSurvivesReadsOfOtherFilesOnAnotherThread) {
    zmtest::Sandbox sb;
    TurnedBudget budget(kKept + kKept / 2);  // one file's rows at a time
    TurnedFile mine(sb, "mine.tif", 4), other1(sb, "o1.tif", 5), other2(sb, "o2.tif", 6);
    std::atomic<bool> stop{false}, ok{true};
    std::thread other([&] {
        while (!stop.load())
            for (TurnedFile* f : {&other1, &other2})
                for (int first = 0; first < kCols && !stop.load(); first += 60)
                    if (!f->ReadsRight(first, 60))
                        ok = false;
    });
    int views = 0;
    for (int round = 0; round < 40; ++round)
        for (int first = 0; first + 30 < kCols; first += 30) {
            std::vector<uint8_t> rows(static_cast<size_t>(kTurnedBytes) * 30);
            EXPECT_TRUE(mine.file.ReadLinesR90(rows.data(), first, 30));
            if (TifKeptRows v = mine.file.KeptTurnedRows(first + 1, 20, 90)) {
                std::this_thread::yield();  // let the other thread drop the rows meanwhile
                EXPECT_TRUE(mine.ViewRight(v, first + 1, 20));
                ++views;
            }
        }
    stop = true;
    other.join();
    EXPECT_TRUE(ok.load());
    EXPECT_GT(views, 0);
    EXPECT_LE(TifTurnedRowsKept(), kKept + kKept / 2);
}

}  // namespace
