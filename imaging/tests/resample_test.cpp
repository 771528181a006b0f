#include "imaging/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

using namespace imaging;

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

struct Collector {
    size_t rowBytes = 0;
    Rows rows;
    int failAt = -1;  // the callback answers 0 for this row
    static int Take(unsigned char* row, void* context) {
        auto* c = static_cast<Collector*>(context);
        c->rows.emplace_back(row, row + c->rowBytes);
        return static_cast<int>(c->rows.size()) - 1 == c->failAt ? 0 : 1;
    }
};

// Reduces 1-bit rows of one channel; rows are given as strings of '#' (dot) and '.'.
Rows Reduce(CBitReducer& r, const std::vector<std::string>& image, int* result = nullptr) {
    Collector out;
    out.rowBytes = static_cast<size_t>(r.GetOutWidth()) * r.GetChannels();
    r.SetCallback(Collector::Take, &out);
    for (const auto& line : image) {
        std::vector<uint8_t> bits((line.size() + 7) / 8, 0);
        for (size_t x = 0; x < line.size(); ++x)
            if (line[x] == '#')
                bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        unsigned char* rows[] = {bits.data()};
        int ok = r.PutLine(rows);
        if (result)
            *result = ok;
        if (!ok)
            break;
    }
    return out.rows;
}

Rows Scale(CImageScaler& s, const Rows& image, int* result = nullptr) {
    Collector out;
    out.rowBytes = static_cast<size_t>(s.GetOutWidth()) * s.GetChannels();
    s.SetCallback(Collector::Take, &out);
    for (const auto& row : image) {
        int ok = s.PutLine(row.data());
        if (result)
            *result = ok;
        if (!ok)
            break;
    }
    return out.rows;
}

std::vector<std::string> Filled(int width, int height, char c = '#') {
    return std::vector<std::string>(height, std::string(width, c));
}

TEST(BitReducer, FactoryRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {0.5, 0.999, 33.0, 32.01, -2.0, nan, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(CreateBitReducer(64, 64, 1, bad), nullptr) << bad;
    std::unique_ptr<CBitReducer> r32(CreateBitReducer(64, 64, 1, 32));
    ASSERT_NE(r32, nullptr);
    const CBitReducer& objectr32 = *r32;
    EXPECT_EQ(typeid(objectr32), typeid(CBitReducerBox));
    std::unique_ptr<CBitReducer> r3(CreateBitReducer(64, 64, 1, 3.0));
    const CBitReducer& objectr3 = *r3;
    EXPECT_EQ(typeid(objectr3), typeid(CBitReducerBox));
    std::unique_ptr<CBitReducer> r25(CreateBitReducer(64, 64, 1, 2.5));
    ASSERT_NE(r25, nullptr);
    const CBitReducer& objectr25 = *r25;
    EXPECT_EQ(typeid(objectr25), typeid(CBitReducerFrac));
    EXPECT_EQ(r25->GetOutWidth(), 26);  // (int)((64 + 1.5) / 2.5)
    EXPECT_EQ(CreateBitReducer(0, 64, 1, 2), nullptr);
    EXPECT_EQ(CreateBitReducer(64, 64, 0, 2), nullptr);
    // A hostile image size must not size the position tables.
    for (double factor : {2.0, 2.5}) {
        EXPECT_EQ(CreateBitReducer(64, kMaxImageSide + 1, 1, factor), nullptr) << factor;
        EXPECT_EQ(CreateBitReducer(1000000000, 64, 1, factor), nullptr) << factor;
        EXPECT_NE(std::unique_ptr<CBitReducer>(CreateBitReducer(64, kMaxImageSide, 1, factor)),
                  nullptr)
            << factor;
    }
}

TEST(BitReducer, BoxCellsAndTheShortLastCell) {
    std::unique_ptr<CBitReducer> r(CreateBitReducer(10, 8, 1, 4));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetOutWidth(), 3);
    EXPECT_EQ(r->GetOutHeight(), 2);
    // The last column covers 2 source columns and is still divided by 16 x 128: 127.
    EXPECT_EQ(Reduce(*r, Filled(10, 8)), (Rows{{255, 255, 127}, {255, 255, 127}}));

    std::unique_ptr<CBitReducer> e(CreateBitReducer(10, 8, 1, 4));
    EXPECT_EQ(Reduce(*e, Filled(10, 8, '.')), (Rows{{0, 0, 0}, {0, 0, 0}}));

    // A short last row of cells: 10 rows by 4 give 3 output rows, the last from 2 rows.
    std::unique_ptr<CBitReducer> h(CreateBitReducer(4, 10, 1, 4));
    EXPECT_EQ(Reduce(*h, Filled(4, 10)), (Rows{{255}, {255}, {127}}));

    // Half the dots of each 2 x 2 cell, cells straddling byte borders (factor 3, width 20).
    std::unique_ptr<CBitReducer> c(CreateBitReducer(20, 3, 1, 3));
    std::vector<std::string> image = {"#.#.#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#.#.#",
                                      "#.#.#.#.#.#.#.#.#.#."};
    // Cells of 9 pixels with 5 or 4 dots; the last covers 2 columns: 3 of 6 dots.
    EXPECT_EQ(Reduce(*c, image), (Rows{{141, 113, 141, 113, 141, 113, 85}}));
}

// The box reducer against a count of every cell's dots, pixel by pixel.
TEST(BitReducer, BoxMatchesAPlainCount) {
    std::mt19937 gen(7);
    for (int n : {1, 2, 3, 4, 5, 7, 8, 13, 14, 16, 24, 31, 32}) {
        for (int width : {1, 7, 9, 64, 100, 129, 200}) {
            const int height = 2 * n + 3;
            std::vector<std::string> image(height, std::string(width, '.'));
            for (auto& line : image)
                for (char& ch : line)
                    ch = gen() % 3 ? '#' : '.';
            std::unique_ptr<CBitReducer> r(CreateBitReducer(width, height, 1, n));
            ASSERT_NE(r, nullptr);
            Rows out = Reduce(*r, image);
            const int ow = (width + n - 1) / n, oh = (height + n - 1) / n;
            ASSERT_EQ(out.size(), static_cast<size_t>(oh));
            for (int k = 0; k < oh; ++k) {
                for (int j = 0; j < ow; ++j) {
                    int dots = 0;
                    for (int y = k * n; y < std::min((k + 1) * n, height); ++y)
                        for (int x = j * n; x < std::min((j + 1) * n, width); ++x)
                            dots += image[y][x] == '#';
                    int expected = dots == 0 ? 0 : dots >= n * n ? 255 : dots * 255 / (n * n);
                    ASSERT_EQ(out[k][j], expected) << "n " << n << " width " << width;
                }
            }
        }
    }
}

// A multi-channel 1-bit image: bits[channel][row] is a packed row or empty for a null row;
// the padding bits of each row's last byte are set at random and must count for nothing.
struct BitImage {
    int width = 0, height = 0, channels = 0;
    std::vector<std::vector<std::vector<uint8_t>>> bits;

    bool Dot(int c, int y, int x) const {
        const auto& row = bits[c][y];
        return !row.empty() && (row[x >> 3] & (0x80 >> (x & 7)));
    }
};

// density 0..256 (256: every pixel a dot); nullEvery: every so many rows a channel is null.
BitImage RandomImage(std::mt19937& gen, int width, int height, int channels, int density,
                     int nullEvery) {
    BitImage im;
    im.width = width;
    im.height = height;
    im.channels = channels;
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
    im.bits.assign(channels, std::vector<std::vector<uint8_t>>(height));
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < height; ++y) {
            if (nullEvery && gen() % nullEvery == 0)
                continue;
            auto& row = im.bits[c][y];
            row.assign(bytes, 0);
            for (int x = 0; x < width; ++x)
                if (static_cast<int>(gen() % 256) < density)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            if (width % 8)
                row.back() |= static_cast<uint8_t>(gen() & (0xFFu >> (width % 8)));
        }
    }
    return im;
}

// Feeds the image row by row; the output rows, channels interleaved.
Rows ReduceImage(CBitReducer& r, const BitImage& im) {
    Collector out;
    out.rowBytes = static_cast<size_t>(r.GetOutWidth()) * r.GetChannels();
    r.SetCallback(Collector::Take, &out);
    std::vector<unsigned char*> rows(im.channels);
    for (int y = 0; y < im.height; ++y) {
        for (int c = 0; c < im.channels; ++c) {
            auto& row = const_cast<std::vector<uint8_t>&>(im.bits[c][y]);
            rows[c] = row.empty() ? nullptr : row.data();
        }
        EXPECT_EQ(r.PutLine(rows.data()), 1);
    }
    return out.rows;
}

int GreyOf(uint64_t sum, uint64_t full) {
    return sum == 0 ? 0 : sum >= full ? 255 : static_cast<int>(sum * 255 / full);
}

// Whole factor n: each output pixel counts the dots of its cell, a short last column or row
// of cells still divided by the full cell.
Rows BoxModel(const BitImage& im, int n) {
    const int ow = (im.width + n - 1) / n, oh = (im.height + n - 1) / n;
    Rows out(oh, std::vector<uint8_t>(static_cast<size_t>(ow) * im.channels));
    for (int k = 0; k < oh; ++k)
        for (int j = 0; j < ow; ++j)
            for (int c = 0; c < im.channels; ++c) {
                uint64_t dots = 0;
                for (int y = k * n; y < std::min((k + 1) * n, im.height); ++y)
                    for (int x = j * n; x < std::min((j + 1) * n, im.width); ++x)
                        dots += im.Dot(c, y, x);
                out[k][static_cast<size_t>(j) * im.channels + c] =
                    static_cast<uint8_t>(GreyOf(dots * 128, static_cast<uint64_t>(n) * n * 128));
            }
    return out;
}

// Position tables of step `step`: start = (int)(i x step), weight = its 7-bit fraction, and
// an end entry (end, 0).
void StepTables(int count, double step, int end, std::vector<int>& start,
                std::vector<int>& weight) {
    for (int i = 0; i < count; ++i) {
        const double pos = i * step;
        start.push_back(static_cast<int>(pos));
        weight.push_back(static_cast<int>((pos - static_cast<int>(pos)) * 128));
    }
    start.push_back(end);
    weight.push_back(0);
}

// The rows of an area model: `sumRow(r, sums)` gives source row r's weighted sums per output
// cell; they go into the output rows the source row overlaps, a cut row shared by its
// fraction; `deliver(acc)` receives each finished output row's sums.
template <class SumRow, class Deliver>
void AccumulateRows(int rows, const std::vector<int>& rs, const std::vector<int>& rw, size_t cells,
                    SumRow sumRow, Deliver deliver) {
    const int oh = static_cast<int>(rs.size()) - 1;
    std::vector<int64_t> acc(cells, 0), sums(cells);
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        sumRow(r, sums);
        if (k >= oh)
            continue;
        const int border = rs[k + 1], w = rw[k + 1];
        if (w != 0 && r == border) {
            for (size_t i = 0; i < cells; ++i)
                acc[i] += sums[i] * w;
            ++k;
            deliver(acc);
            for (size_t i = 0; i < cells; ++i)
                acc[i] = sums[i] * (128 - w);
        } else {
            for (size_t i = 0; i < cells; ++i)
                acc[i] += sums[i] * 128;
            if (w == 0 && r >= border - 1) {
                ++k;
                deliver(acc);
                std::fill(acc.begin(), acc.end(), 0);
            }
        }
    }
}

// Fractional factor f: positions i x f cut the cells, a cut pixel or row adding its 7-bit
// fractions to the cells on both sides; each finished output row delivered at once.
Rows FracModel(const BitImage& im, double f) {
    const int ow = static_cast<int>((im.width + f - 1) / f);
    const int oh = static_cast<int>((im.height + f - 1) / f);
    std::vector<int> cs, cw, rs, rw;
    StepTables(ow, f, im.width, cs, cw);
    StepTables(oh, f, im.height, rs, rw);
    const uint64_t full = static_cast<uint64_t>(f * f * 16384 + 0.5);
    const size_t cells = static_cast<size_t>(ow) * im.channels;
    Rows out;
    auto sumRow = [&](int r, std::vector<int64_t>& sums) {
        for (int c = 0; c < im.channels; ++c)
            for (int j = 0; j < ow; ++j) {
                int64_t sum = 0;
                int first = cs[j];
                if (cw[j] != 0) {
                    sum += (128 - cw[j]) * im.Dot(c, r, cs[j]);
                    ++first;
                }
                for (int x = first; x <= cs[j + 1] - 1; ++x)
                    sum += 128 * im.Dot(c, r, x);
                if (cw[j + 1] != 0 && cs[j + 1] < im.width)
                    sum += cw[j + 1] * im.Dot(c, r, cs[j + 1]);
                sums[static_cast<size_t>(j) * im.channels + c] = sum;
            }
    };
    AccumulateRows(im.height, rs, rw, cells, sumRow, [&](const std::vector<int64_t>& acc) {
        std::vector<uint8_t> row(cells);
        for (size_t i = 0; i < cells; ++i)
            row[i] = static_cast<uint8_t>(GreyOf(static_cast<uint64_t>(acc[i]), full));
        out.push_back(row);
    });
    return out;
}

// Every whole factor against the model: widths across vector and byte borders, heights with
// a short last row of cells, several channels with null rows, sparse, dense and full ink.
TEST(BitReducer, BoxMatchesTheModelAtEveryFactor) {
    std::mt19937 gen(11);
    for (int n = 1; n <= 32; ++n) {
        for (int width : {1, 7, 9, 63, 130, 257, 1031, 3003}) {
            for (int channels : {1, 3}) {
                const int height = n + 1 + static_cast<int>(gen() % (2 * n + 1));
                const int density = std::array<int, 4>{128, 40, 230, 256}[gen() % 4];
                const BitImage im =
                    RandomImage(gen, width, height, channels, density, channels > 1 ? 5 : 0);
                std::unique_ptr<CBitReducer> r(CreateBitReducer(width, height, channels, n));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(ReduceImage(*r, im), BoxModel(im, n))
                    << "n " << n << " width " << width << " height " << height << " channels "
                    << channels << " density " << density;
            }
        }
    }
}

// The fractional reducer against the model, at the contone factors of a 2400 dpi plate and
// across the range, for factors counted per byte and factors summed per cell alike.
TEST(BitReducer, FracMatchesTheModel) {
    std::mt19937 gen(12);
    for (double f : {1.5, 2.5, 5.3, 7.9, 8.25, 9.75, 12.3, 2400.0 / 175, 2400.0 / 133, 20.5,
                     2400.0 / 85, 30.9, 31.5, 31.99}) {
        for (int width : {1, 9, 100, 257, 1031, 3003}) {
            for (int channels : {1, 2}) {
                const int height =
                    static_cast<int>(f * (1 + gen() % 4)) + static_cast<int>(gen() % 7) + 1;
                const int density = std::array<int, 3>{128, 20, 256}[gen() % 3];
                const BitImage im =
                    RandomImage(gen, width, height, channels, density, channels > 1 ? 4 : 0);
                std::unique_ptr<CBitReducer> r(CreateBitReducer(width, height, channels, f));
                ASSERT_NE(r, nullptr) << f;
                ASSERT_EQ(ReduceImage(*r, im), FracModel(im, f))
                    << "f " << f << " width " << width << " height " << height << " channels "
                    << channels << " density " << density;
            }
        }
    }
}

TEST(BitReducer, PaddingBitsAndNullChannels) {
    // Width 10 with the padding bits of the last byte set: they count for nothing.
    std::unique_ptr<CBitReducer> r(CreateBitReducer(10, 2, 2, 2));
    ASSERT_NE(r, nullptr);
    Collector out;
    out.rowBytes = 5 * 2;
    r->SetCallback(Collector::Take, &out);
    uint8_t row[2] = {0x00, 0x7F};  // pixel 9 only, and six padding bits
    unsigned char* rows[] = {row, nullptr};
    EXPECT_EQ(r->PutLine(rows), 1);
    EXPECT_EQ(r->PutLine(rows), 1);
    ASSERT_EQ(out.rows.size(), 1u);
    // Channel 0: the last cell holds pixel 9 twice: 2 of 4 dots. Channel 1 adds nothing.
    EXPECT_EQ(out.rows[0], (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 127, 0}));
    EXPECT_EQ(r->PutLine(rows), 1);  // rows after the last are ignored
    EXPECT_EQ(out.rows.size(), 1u);
}

TEST(BitReducer, FractionalFactorSharesCutPixelsAndRows) {
    // Factor 2.5: borders at 2.5 (pixel 2, half) and the end at 5; full sum 6.25 x 16384.
    const std::vector<std::string> centre = {".....", ".....", "..#..", ".....", "....."};
    std::unique_ptr<CBitReducer> r(CreateBitReducer(5, 5, 1, 2.5));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetOutWidth(), 2);
    EXPECT_EQ(r->GetOutHeight(), 2);
    // The centre pixel is shared by all four cells with 64 x 64: 4096 x 255 / 102400 = 10.
    EXPECT_EQ(Reduce(*r, centre), (Rows{{10, 10}, {10, 10}}));
    std::unique_ptr<CBitReducer> corner(CreateBitReducer(5, 5, 1, 2.5));
    const std::vector<std::string> dot = {"#....", ".....", ".....", ".....", "....."};
    EXPECT_EQ(Reduce(*corner, dot), (Rows{{40, 0}, {0, 0}}));  // 16384 x 255 / 102400
    std::unique_ptr<CBitReducer> full(CreateBitReducer(5, 5, 1, 2.5));
    EXPECT_EQ(Reduce(*full, Filled(5, 5)), (Rows{{255, 255}, {255, 255}}));
}

TEST(BitReducer, LargeFactorsOnFullInkGiveFullValues) {
    for (double f : {32.0, 31.5, 17.25}) {
        std::unique_ptr<CBitReducer> r(CreateBitReducer(256, 64, 1, f));
        ASSERT_NE(r, nullptr) << f;
        Rows out = Reduce(*r, Filled(256, 64));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0][0], 255) << f;
    }
}

TEST(BitReducer, CallbackFailureStopsAtOnce) {
    std::unique_ptr<CBitReducer> r(CreateBitReducer(8, 8, 1, 2));
    Collector out;
    out.rowBytes = 4;
    out.failAt = 1;
    r->SetCallback(Collector::Take, &out);
    std::vector<uint8_t> row(1, 0xFF);
    unsigned char* rows[] = {row.data()};
    int failedAt = -1;
    for (int i = 0; i < 8 && failedAt < 0; ++i) {
        if (!r->PutLine(rows))
            failedAt = i;
    }
    EXPECT_EQ(failedAt, 3);  // the second output row, complete with source row 3
    EXPECT_EQ(out.rows.size(), 2u);
}

TEST(Scaler, FactoryRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {0.0, -1.0, nan, 33.0, 1.0 / 33, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(CreateScaler(100, 10, 1, bad, 0), nullptr) << bad;
    for (double factor : {0.5, 1.0, 1.5, 2.0}) {
        EXPECT_EQ(CreateScaler(100, kMaxImageSide + 1, 1, factor, SCALER_FLAG_BILINEAR), nullptr)
            << factor;
        EXPECT_EQ(CreateScaler(1000000000, 10, 1, factor, 0), nullptr) << factor;
    }
    const struct {
        double factor;
        unsigned flags;
        const std::type_info& type;
        int outWidth;
    } cases[] = {
        {1.0, SCALER_FLAG_BILINEAR, typeid(CScalerCopy), 100},
        {0.25, 0, typeid(CScalerReduce), 25},
        {0.4, 0, typeid(CScalerReduce), 40},
        {1.0 / 32, 0, typeid(CScalerReduce), 4},
        {2.0, 0, typeid(CScalerReplicate), 200},
        {1.5, SCALER_FLAG_BILINEAR, typeid(CScalerBilinear), 150},
        {32.0, 0, typeid(CScalerReplicate), 3200},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CImageScaler> s(CreateScaler(100, 10, 1, c.factor, c.flags));
        ASSERT_NE(s, nullptr) << c.factor;
        const CImageScaler& object = *s;
        EXPECT_EQ(typeid(object), c.type) << c.factor;
        EXPECT_EQ(s->GetOutWidth(), c.outWidth) << c.factor;
    }
    std::unique_ptr<CImageScaler> reduce(CreateScaler(100, 10, 1, 0.25, 0));
    EXPECT_EQ(reduce->GetFactor(), 4.0);                       // the ratio is kept
    EXPECT_EQ(CreateScaler(1 << 30, 10, 1, 8.0, 0), nullptr);  // too wide to hold
}

// Enlarging by repetition: each source pixel fills the output pixels from its start (one
// later after a blended border) to the next start - 1; a border with a fraction w blends
// (left x w + right x (128 - w)) >> 7; rows likewise.
Rows ReplicateModel(const Rows& in, int width, int channels, double f) {
    const int ow = static_cast<int>(width * f), oh = static_cast<int>(in.size() * f);
    std::vector<int> cs, cw, rs, rw;
    StepTables(width, f, ow, cs, cw);
    StepTables(static_cast<int>(in.size()), f, oh, rs, rw);
    auto widen = [&](const std::vector<uint8_t>& src) {
        std::vector<uint8_t> dst(static_cast<size_t>(ow) * channels);
        for (int i = 0; i < width; ++i) {
            const int next = std::min(cs[i + 1], ow);
            for (int x = cs[i] + (cw[i] != 0 ? 1 : 0); x < next; ++x)
                for (int c = 0; c < channels; ++c)
                    dst[x * channels + c] = src[i * channels + c];
            if (cw[i + 1] != 0 && next < ow)
                for (int c = 0; c < channels; ++c)
                    dst[next * channels + c] =
                        static_cast<uint8_t>((src[i * channels + c] * cw[i + 1] +
                                              src[(i + 1) * channels + c] * (128 - cw[i + 1])) >>
                                             7);
        }
        return dst;
    };
    Rows out;
    std::vector<uint8_t> prev;
    for (int r = 0; r < static_cast<int>(in.size()); ++r) {
        const std::vector<uint8_t> cur = widen(in[r]);
        if (r >= 1 && rw[r] != 0 && static_cast<int>(out.size()) < oh) {
            std::vector<uint8_t> row(cur.size());
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>((prev[i] * rw[r] + cur[i] * (128 - rw[r])) >> 7);
            out.push_back(row);
        }
        while (static_cast<int>(out.size()) < std::min(rs[r + 1], oh))
            out.push_back(cur);
        prev = cur;
    }
    return out;
}

// Reducing by area averages of ratio 1 / f, cut pixels and rows shared by their fractions.
Rows ReduceModel(const Rows& in, int width, int channels, double f) {
    const double ratio = 1.0 / f;
    const int ow = static_cast<int>((width + ratio - 1) / ratio);
    const int oh = static_cast<int>((in.size() + ratio - 1) / ratio);
    std::vector<int> cs, cw, rs, rw;
    StepTables(ow, ratio, width, cs, cw);
    StepTables(oh, ratio, static_cast<int>(in.size()), rs, rw);
    const uint64_t full = static_cast<uint64_t>(ratio * ratio * 16384);
    const size_t cells = static_cast<size_t>(ow) * channels;
    Rows out;
    auto sumRow = [&](int r, std::vector<int64_t>& sums) {
        for (int j = 0; j < ow; ++j)
            for (int c = 0; c < channels; ++c) {
                auto v = [&](int x) { return int64_t{in[r][x * channels + c]}; };
                int64_t sum = 0;
                if (cw[j] != 0)
                    sum += (128 - cw[j]) * v(cs[j]);
                for (int x = cs[j] + (cw[j] != 0 ? 1 : 0); x < std::min(cs[j + 1], width); ++x)
                    sum += 128 * v(x);
                if (cw[j + 1] != 0 && cs[j + 1] < width)
                    sum += cw[j + 1] * v(cs[j + 1]);
                sums[static_cast<size_t>(j) * channels + c] = sum;
            }
    };
    AccumulateRows(
        static_cast<int>(in.size()), rs, rw, cells, sumRow, [&](const std::vector<int64_t>& acc) {
            std::vector<uint8_t> row(cells);
            for (size_t i = 0; i < cells; ++i)
                row[i] = static_cast<uint8_t>(
                    acc[i] == 0 ? 0
                                : std::min<uint64_t>(static_cast<uint64_t>(acc[i]) / full, 255));
            out.push_back(row);
        });
    return out;
}

// The enlarging and reducing scalers against the models, over factors near 1 (the contone
// resampling after a whole-factor reduction) and across their ranges.
TEST(Scaler, ReplicateAndReduceMatchTheModels) {
    std::mt19937 gen(21);
    for (int width : {1, 2, 5, 17, 33, 100, 257, 1031}) {
        for (int channels : {1, 3}) {
            for (double f : {14 * 175 / 2400.0, 1.5, 2.0, 2.7, 7.3, 31.9, 32.0, 18 * 133 / 2400.0,
                             0.5, 0.4, 1 / 3.0, 0.31, 0.1, 1 / 32.0}) {
                const int height = 1 + static_cast<int>(gen() % (f < 1 ? 40 : 9));
                Rows in(height, std::vector<uint8_t>(static_cast<size_t>(width) * channels));
                const bool full = gen() % 4 == 0;
                for (auto& row : in)
                    for (auto& v : row)
                        v = full ? 255 : static_cast<uint8_t>(gen());
                std::unique_ptr<CImageScaler> s(CreateScaler(width, height, channels, f, 0));
                ASSERT_NE(s, nullptr) << f;
                const Rows expected = f < 1 ? ReduceModel(in, width, channels, f)
                                            : ReplicateModel(in, width, channels, f);
                ASSERT_EQ(Scale(*s, in), expected)
                    << "f " << f << " width " << width << " channels " << channels;
            }
        }
    }
}

TEST(Scaler, CopyPassesRowsUnchanged) {
    std::unique_ptr<CImageScaler> s(CreateScaler(3, 2, 2, 1.0, 0));
    Rows in = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    EXPECT_EQ(Scale(*s, in), in);
}

TEST(Scaler, ReplicateByTwoAndByOneAndAHalf) {
    std::unique_ptr<CImageScaler> two(CreateScaler(3, 2, 2, 2.0, 0));
    ASSERT_NE(two, nullptr);
    Rows in = {{10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 5, 6}};
    Rows twice = {{10, 20, 10, 20, 30, 40, 30, 40, 50, 60, 50, 60},
                  {10, 20, 10, 20, 30, 40, 30, 40, 50, 60, 50, 60},
                  {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6},
                  {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6}};
    EXPECT_EQ(Scale(*two, in), twice);

    // 1.5: borders at 1.5 and 4.5 cut output pixels 1 and 4 in halves; row 1 is cut likewise.
    std::unique_ptr<CImageScaler> s(CreateScaler(4, 2, 1, 1.5, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetOutWidth(), 6);
    EXPECT_EQ(s->GetOutHeight(), 3);
    Rows out = Scale(*s, {{0, 128, 255, 64}, {255, 255, 255, 255}});
    Rows expected = {
        {0, 64, 128, 255, 159, 64}, {127, 159, 191, 255, 207, 159}, {255, 255, 255, 255, 255, 255}};
    EXPECT_EQ(out, expected);
}

TEST(Scaler, BilinearDeliversTwiceTheRowsTheLastFromTheLastRow) {
    std::unique_ptr<CImageScaler> s(CreateScaler(2, 2, 1, 2.0, SCALER_FLAG_BILINEAR));
    ASSERT_NE(s, nullptr);
    Rows out = Scale(*s, {{0, 128}, {255, 255}});
    Rows expected = {
        {0, 64, 128, 128}, {127, 159, 191, 191}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    EXPECT_EQ(out, expected);

    std::unique_ptr<CImageScaler> tall(CreateScaler(3, 5, 2, 2.0, SCALER_FLAG_BILINEAR));
    Rows flat(5, std::vector<uint8_t>(6, 77));
    Rows result = Scale(*tall, flat);
    ASSERT_EQ(result.size(), 10u);
    for (const auto& row : result)
        EXPECT_EQ(row, std::vector<uint8_t>(12, 77));
}

TEST(Scaler, ReduceAveragesAreas) {
    std::unique_ptr<CImageScaler> q(CreateScaler(100, 8, 1, 0.25, 0));
    ASSERT_NE(q, nullptr);
    Rows in(8, std::vector<uint8_t>(100));
    for (auto& row : in)
        for (int x = 0; x < 100; ++x)
            row[x] = static_cast<uint8_t>(x % 4 == 0 ? 200 : 0);
    Rows out = Scale(*q, in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::vector<uint8_t>(25, 50));

    // Ratio 2.5 on a flat image stays flat; on a centre dot the four cells share it.
    std::unique_ptr<CImageScaler> f(CreateScaler(5, 5, 1, 0.4, 0));
    EXPECT_EQ(Scale(*f, Rows(5, std::vector<uint8_t>(5, 200))), (Rows{{200, 200}, {200, 200}}));
    std::unique_ptr<CImageScaler> c(CreateScaler(5, 5, 1, 0.4, 0));
    Rows centre(5, std::vector<uint8_t>(5, 0));
    centre[2][2] = 255;
    // 255 x 64 x 64 / 102400 = 10.
    EXPECT_EQ(Scale(*c, centre), (Rows{{10, 10}, {10, 10}}));

    // Ratio 32 on full ink: sums beyond 32 bits still give 255.
    std::unique_ptr<CImageScaler> big(CreateScaler(64, 64, 3, 1.0 / 32, 0));
    ASSERT_NE(big, nullptr);
    Rows ink(64, std::vector<uint8_t>(64 * 3, 255));
    EXPECT_EQ(Scale(*big, ink),
              (Rows{{255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255}}));
}

TEST(Scaler, CallbackFailureStopsAtOnce) {
    for (double factor : {1.0, 0.5, 3.0}) {
        for (unsigned flags : {0u, SCALER_FLAG_BILINEAR}) {
            std::unique_ptr<CImageScaler> s(CreateScaler(4, 6, 1, factor, flags));
            Collector out;
            out.rowBytes = static_cast<size_t>(s->GetOutWidth());
            out.failAt = 0;
            s->SetCallback(Collector::Take, &out);
            std::vector<uint8_t> row(4, 9);
            int result = 1;
            for (int r = 0; r < 6 && result; ++r)
                result = s->PutLine(row.data());
            EXPECT_EQ(result, 0) << factor;
            EXPECT_EQ(out.rows.size(), 1u) << factor;
        }
    }
}

TEST(Scaler, PutLineCallbackChainsAReducerIntoAScaler) {
    std::unique_ptr<CBitReducer> r(CreateBitReducer(16, 16, 1, 4));
    std::unique_ptr<CImageScaler> s(CreateScaler(r->GetOutWidth(), r->GetOutHeight(), 1, 2.0, 0));
    Collector out;
    out.rowBytes = static_cast<size_t>(s->GetOutWidth());
    r->SetCallback(PutLineCallback, s.get());
    s->SetCallback(Collector::Take, &out);
    std::vector<uint8_t> row = {0xFF, 0x00};
    unsigned char* rows[] = {row.data()};
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(r->PutLine(rows), 1);
    ASSERT_EQ(out.rows.size(), 8u);
    EXPECT_EQ(out.rows[7], (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
}

}  // namespace
