/*
 * Follows RenderBand's return value and the device's failure count on one device: success for a
 * rectangle alone, failure each time an unreadable image meets the band, and success for a band
 * below that image.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/folio_render.h"

using namespace engine;

namespace {

TEST(RenderBandResult, AnImageThatCannotBeReadFailsTheBand) {
    // 512 pixels at 1 bit make 64 bytes a row, for 100 rows.
    std::vector<uint8_t> band(64 * 100);
    BandDevice dev;
    ASSERT_EQ(BandDeviceBegin(dev, band.data(), 512, 100, 72, 0, 100, 1), 0);
    PlyFolio folio;
    auto rect = std::make_unique<PlyRectItem>(PLY_RECT);
    rect->X0() = 0, rect->Y0() = 0, rect->X1() = 50, rect->Y1() = 50, rect->RectTint() = 1;
    folio.push_back(std::move(rect));
    EXPECT_EQ(RenderBand(dev, folio, 0, false, false), 1);
    EXPECT_EQ(dev.imageFailures, 0);

    auto image = std::make_unique<PlyImageItem>(PLY_IMAGE);
    SetField(image->usablePath, "C:\\no\\such\\image.tif");
    const double r[4] = {0, 0, 100, 100};
    std::memcpy(image->rect1, r, sizeof r);
    std::memcpy(image->rect2, r, sizeof r);
    folio.push_back(std::move(image));
    EXPECT_EQ(RenderBand(dev, folio, 0, false, false), 0);
    EXPECT_EQ(dev.imageError, "Image (C:\\no\\such\\image.tif) can't be opened");
    // Every band that meets the image fails, not only the first.
    EXPECT_EQ(RenderBand(dev, folio, 0, false, false), 0);
    EXPECT_EQ(dev.imageFailures, 2);
    // A band that misses the image does not.
    BandDeviceEnd(dev);
    // Rows 300 to 309 lie far below the image, which ends at row 100 at 72 dpi. It is passed over
    // before it is opened, so the remembered failures do not count against this band.
    std::vector<uint8_t> below(64 * 10);
    ASSERT_EQ(BandDeviceBegin(dev, below.data(), 512, 400, 72, 300, 10, 1), 0);
    EXPECT_EQ(RenderBand(dev, folio, 0, false, false), 1);
    BandDeviceEnd(dev);
    BandDeviceRelease(dev);
}

}  // namespace
