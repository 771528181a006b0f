// Text marks drawn with the test font (DejaVu Sans: Windows ascent 1901 and descent 483 of
// 2048 units per em; capital H 1493 units tall on the baseline).
#include "engine/raster/text_marks.h"

#include <array>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/sandbox.h"
#include "testsupport/test_fonts.h"

using namespace engine;

namespace {

bool Ink(const TextBitmap& b, int32_t x, int32_t y) {
    return b.Row(y)[x / 8] & (0x80 >> (x % 8));
}

int64_t InkCount(const TextBitmap& b) {
    int64_t n = 0;
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x)
            n += Ink(b, x, y);
    return n;
}

TextStyle Style(float height, const char* face = "Test Sans") {
    TextStyle s;
    TextStyleInit(s, face, kTextStyleKind);
    const float m[6] = {height, 0, 0, height, 0, 0};
    TextStyleSetMatrix(s, m);
    return s;
}

class TextMarks : public ::testing::Test {
  protected:
    FontEngine fonts{zmtest::TestFontConfig()};

    TextBitmap Plain(const std::string& text, float height) {
        TextBitmap b;
        EXPECT_EQ(RenderTextBitmap(fonts, Style(height), text, b), 1) << text;
        return b;
    }
};

TEST_F(TextMarks, StylesHoldTheirFaceAndMatrix) {
    std::unique_ptr<TextStyle> s = TextStyleNew(std::string(200, 'F').c_str());
    EXPECT_EQ(s->kind, 2);
    EXPECT_EQ(std::string(s->face), std::string(127, 'F'));
    EXPECT_EQ(s->matrix[0], 10);
    EXPECT_EQ(s->matrix[3], 10);
    EXPECT_EQ(TextStyleHeight(*s), 10);
    TextStyleDelete(s);
    EXPECT_FALSE(s);
}

// A font made for a cell height as Windows makes it: the cell is the height asked for, the
// em is height x 2048 / (1901 + 483), the baseline lies at the rounded Windows ascent.
TEST_F(TextMarks, FontIsSizedForTheCellHeight) {
    const TextBitmap h = Plain("H", 100);
    EXPECT_EQ(h.height, 100);
    EXPECT_EQ(h.rowBytes % 4, 0);
    int32_t top = -1, bottom = -1;
    for (int32_t y = 0; y < h.height; ++y)
        for (int32_t x = 0; x < h.width; ++x)
            if (Ink(h, x, y)) {
                top = top < 0 ? y : top;
                bottom = y;
            }
    const double ppem = 100.0 * 2048 / (1901 + 483);
    const int32_t ascent = static_cast<int32_t>(std::lround(100.0 * 1901 / (1901 + 483)));
    EXPECT_EQ(bottom, ascent - 1);  // standing on the baseline
    EXPECT_NEAR(bottom - top + 1, 1493 * ppem / 2048, 1.0);

    // Whole-pixel advances: four letters are four times one; no kerning.
    const TextBitmap four = Plain("HHHH", 100);
    EXPECT_EQ(four.width, 4 * h.width);
    EXPECT_EQ(Plain("AV", 40).width, Plain("A", 40).width + Plain("V", 40).width);

    // A negative height is the em.
    TextBitmap em;
    EXPECT_EQ(RenderTextBitmap(fonts, Style(-static_cast<float>(ppem)), "H", em), 1);
    EXPECT_NEAR(em.height, 100, 1);
}

TEST_F(TextMarks, AmpersandIsDrawnAsALetter) {
    const TextBitmap amp = Plain("A&B", 30);
    const TextBitmap a = Plain("A", 30), and_ = Plain("&", 30), b = Plain("B", 30);
    EXPECT_EQ(amp.width, a.width + and_.width + b.width);
    EXPECT_EQ(InkCount(amp), InkCount(a) + InkCount(and_) + InkCount(b));
    EXPECT_GT(InkCount(and_), 0);
}

TEST_F(TextMarks, EightBitTextGoesThroughTheCodePage) {
    zmtest::Sandbox box;
    box.SetPlatformIni("[Machine]\nCodePage=1252\n");
    const TextBitmap euro1252 = Plain("\x80", 30);
    const TextBitmap e1252 = Plain("\xE9", 30);
    box.SetPlatformIni("[Machine]\nCodePage=65001\n");
    const TextBitmap euroUtf8 = Plain("\xE2\x82\xAC", 30);
    const TextBitmap eUtf8 = Plain("\xC3\xA9", 30);
    EXPECT_EQ(euro1252.width, euroUtf8.width);
    EXPECT_EQ(euro1252.bits, euroUtf8.bits);
    EXPECT_EQ(e1252.bits, eUtf8.bits);
    EXPECT_NE(e1252.bits, Plain("e", 30).bits);
    EXPECT_NE(euro1252.bits, Plain("?", 30).bits);
}

TEST_F(TextMarks, RgbBitmapsAreBlackOnWhite) {
    TextBitmap rgb;
    rgb.samples = 3;
    rgb.bitsPerSample = 8;
    ASSERT_EQ(RenderTextBitmap(fonts, Style(24), "Ix", rgb), 1);
    const TextBitmap mono = Plain("Ix", 24);
    ASSERT_EQ(rgb.width, mono.width);
    EXPECT_EQ(rgb.rowBytes, (rgb.width * 3 + 3) / 4 * 4);
    for (int32_t y = 0; y < rgb.height; ++y)
        for (int32_t x = 0; x < rgb.width; ++x) {
            const uint8_t* p = rgb.Row(y) + 3 * x;
            const uint8_t want = Ink(mono, x, y) ? 0 : 255;
            ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << x << "," << y;
        }
}

TEST_F(TextMarks, NothingToDrawGivesAnEmptyBitmap) {
    TextBitmap b;
    EXPECT_EQ(RenderTextBitmap(fonts, Style(20), "", b), 0);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(RenderTextBitmap(fonts, Style(0), "x", b), 0);
    EXPECT_EQ(RenderTextBitmap(fonts, Style(NAN), "x", b), 0);
    EXPECT_EQ(RenderTextBitmap(fonts, Style(1e9f), "x", b), 0);  // beyond any mark
    FontEngine none(zmtest::TestWorkDir() + "/no-such-fonts.conf");
    EXPECT_EQ(RenderTextBitmap(none, Style(20), "x", b), 0);
    EXPECT_EQ(b.width, 0);
}

// Turned texts: the bitmap of a quarter turn is the plain bitmap turned, lying where the
// angle puts it.
TEST_F(TextMarks, QuarterTurnsTurnTheBitmap) {
    const TextBitmap base = Plain("Fig", 24);
    const int32_t cx = base.width, cy = base.height;
    const int32_t x = 300, y = 200;
    struct Case {
        int32_t angle;
        int32_t left, top, width, height;
    };
    const Case cases[] = {
        {0, x, y, cx, cy},
        {90, x, y - cx, cy, cx},  // (p.x, p.y - width) to (p.x + height, p.y)
        {180, x - cx, y - cy, cx, cy},
        {270, x - cy, y, cy, cx},
        {450, x, y - cx, cy, cx},  // 450 is a quarter turn too
        {-90, x - cy, y, cy, cx},
        {45, x, y, cx, cy},  // not a quarter turn: drawn unturned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        TextBitmap b;
        int32_t left = 0, top = 0;
        ASSERT_EQ(
            RenderTextBoxBitmap(fonts, Style(24), "Fig", b, x, y, nullptr, c.angle, left, top), 1);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        ASSERT_EQ(b.width, c.width);
        ASSERT_EQ(b.height, c.height);
        const int32_t norm = ((c.angle % 360) + 360) % 360;
        const int32_t turn = norm % 90 ? 0 : norm;
        for (int32_t v = 0; v < cy; ++v)
            for (int32_t u = 0; u < cx; ++u) {
                int32_t col = u, row = v;
                if (turn == 90)
                    col = v, row = cx - 1 - u;
                else if (turn == 180)
                    col = cx - 1 - u, row = cy - 1 - v;
                else if (turn == 270)
                    col = cy - 1 - v, row = u;
                ASSERT_EQ(Ink(b, col, row), Ink(base, u, v)) << u << "," << v;
            }
    }
}

TEST_F(TextMarks, BoxedTextIsAnInkedBoxWithClearLetters) {
    const TextBitmap base = Plain("OK", 20);
    const int32_t box[4] = {90, 95, 60 + base.width + 50, 100 + base.height + 10};  // around it
    TextBitmap b;
    int32_t left = 0, top = 0;
    ASSERT_EQ(RenderTextBoxBitmap(fonts, Style(20), "OK", b, 100, 100, box, 0, left, top), 1);
    EXPECT_EQ(left, 90);
    EXPECT_EQ(top, 95);
    EXPECT_EQ(b.width, box[2] - 90);
    EXPECT_EQ(b.height, box[3] - 95);
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) {
            const int32_t u = x + left - 100, v = y + top - 100;
            const bool letter =
                u >= 0 && v >= 0 && u < base.width && v < base.height && Ink(base, u, v);
            ASSERT_EQ(Ink(b, x, y), !letter) << x << "," << y;
        }

    // The union of box and text: a box left of the text widens the bitmap to the left.
    const int32_t side[4] = {40, 100, 60, 110};
    ASSERT_EQ(RenderTextBoxBitmap(fonts, Style(20), "OK", b, 100, 100, side, 0, left, top), 1);
    EXPECT_EQ(left, 40);
    EXPECT_EQ(top, 100);
    EXPECT_EQ(b.width, 100 + base.width - 40);
    EXPECT_EQ(b.height, base.height);
    EXPECT_TRUE(Ink(b, 0, 0));
    EXPECT_FALSE(Ink(b, 30, 0));  // between the box and the text

    // A box without a width, or without a height, is no box.
    using Box = std::array<int32_t, 4>;
    for (const Box& flat : {Box{100, 100, 100, 140}, Box{90, 120, 150, 120}}) {
        ASSERT_EQ(
            RenderTextBoxBitmap(fonts, Style(20), "OK", b, 100, 100, flat.data(), 0, left, top), 1);
        EXPECT_EQ(left, 100);
        EXPECT_EQ(b.bits, base.bits);
    }
}

}  // namespace
