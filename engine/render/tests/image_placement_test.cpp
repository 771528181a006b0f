// Byte-rounded placement of 1-bit images: without precise placement an image starts on the
// multiple of 8 pixels at or below its position, whichever way it is turned.

#include <string>

#include <gtest/gtest.h>

#include "engine/render/folio_render.h"
#include "support/band_fixtures.h"

using namespace engine;

namespace {

using bandtest::Page;
using bandtest::RenderPage;
using bandtest::RenderSettings;

// Gives repeatable noise whose lowest bit is the pixel, so the file writer and the check can
// compute the same image separately. The casts come before the products so that overflow wraps as
// unsigned arithmetic.
uint32_t Pattern(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return (h ^ (h >> 11)) >> 3;
}

// Integer division rounds towards zero, so negative values need their own branch: 13 gives 8,
// while -5 gives -(12 / 8) * 8 = -8.
int32_t FloorTo8(int32_t v) {
    return v >= 0 ? v / 8 * 8 : -((-v + 7) / 8) * 8;
}

TEST(ImagePlacement, ByteRoundedPlacementStartsOnTheByteAtOrBelowEveryTurn) {
    // Turned or not, the rows end inside a byte; the wider image's rows are copied eight
    // bytes at a time.
    const struct { int32_t W, H; } sizes[] = {{21, 13}, {165, 70}};
    // The page has room for the largest case: the wide image turned is 165 rows high and starts at
    // row 3, so it ends at row 168 of 176.
    const int32_t py = 3, pageW = 256, pageH = 176;
    auto Path = [](int32_t W, int32_t H) {
        return bandtest::WorkDir() + "/placed" + std::to_string(W) + "x" + std::to_string(H) +
               ".tif";
    };
    for (const auto& size : sizes)
        ASSERT_TRUE(bandtest::WriteImage(
            Path(size.W, size.H), size.W, size.H, 1, 1,
            [](int32_t x, int32_t y) { return Pattern(x, y); }, 5));
    auto dev = bandtest::NewDevice();
    for (const auto& size : sizes)
        for (int32_t rotation : {0, 90, 180, 270})
            for (int32_t px : {13, -5})
                for (bool overprint : {false, true}) {
                    const int32_t W = size.W, H = size.H;
                    const std::string path = Path(W, H);
                    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + ", rotation " +
                                 std::to_string(rotation) + ", x " + std::to_string(px) +
                                 (overprint ? ", overprint" : ", knockout"));
                    // A quarter turn swaps the sides: 21 x 13 covers 13 x 21 pixels.
                    const bool turned = rotation == 90 || rotation == 270;
                    const int32_t tw = turned ? H : W, th = turned ? W : H;
                    // At x 13 the image of width 21 starts at 8 and its rows fill 24 bits, so it
                    // owns pixels 8 to 28 and pads 29 to 31.
                    const int32_t origin = FloorTo8(px), rowBits = (tw + 7) / 8 * 8;
                    PlyFolio folio;
                    // Knockout is seen over ink: the image's whole bytes replace it.
                    if (!overprint)
                        folio.push_back(bandtest::Rect(0, 0, pageW, pageH, 1.0));
                    folio.push_back(bandtest::Image(path, px, py, px + tw, py + th, rotation));
                    RenderSettings s;
                    s.overprintAll = overprint;
                    s.bandLines = 4;
                    const Page p = RenderPage(*dev, folio, pageW, pageH, s);
                    for (int32_t Y = 0; Y < pageH; ++Y)
                        for (int32_t X = 0; X < pageW; ++X) {
                            const bool rows = Y >= py && Y < py + th;
                            const bool inImage = rows && X >= origin && X < origin + tw;
                            const bool inBytes = rows && X >= origin && X < origin + rowBits;
                            // Outside the image's bytes the knockout page shows the inked
                            // rectangle and the overprint page is blank. The padding bits stay
                            // false in both cases, since knockout clears them and overprint adds
                            // nothing there.
                            bool want = !overprint && !inBytes;  // the background
                            if (inImage) {
                                int32_t x, y;
                                // Maps the page pixel back to the source pixel, counted from the
                                // rounded origin and with the unturned width and height.
                                bandtest::TurnedSource(rotation, X - origin, Y - py, W, H, x, y);
                                want = Pattern(x, y) & 1;
                            }
                            ASSERT_EQ(p.Ink(X, Y), want) << X << "," << Y;
                        }
                }
}

}  // namespace
