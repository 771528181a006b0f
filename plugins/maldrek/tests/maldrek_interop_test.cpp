// maldrek as its peers see it: the output server's plug-in host scans and attaches the real
// maldrek.i32 and reads its template; the layouts it writes are read by CPlyLayout::Read;
// its separations are read by libtiff's tiffinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>

#include "engine/layout/ply_layout.h"
#include "engine/output/plugin_host.h"
#include "maldrek_fixture.h"
#include "platform/files.h"
#include "testsupport/run_command.h"

using namespace plugin_api;
using namespace zmtest;
using maldrektest::MaldrekTest;

namespace {

// A failed read is recorded against the running test but does not stop it: the caller goes on with
// whatever was read, so later checks may fail as a consequence.
std::string ReadBinaryFile(const char* linuxPath) {
    std::string bytes;
    EXPECT_TRUE(win::ReadWholeFile(linuxPath, bytes)) << linuxPath;
    return bytes;
}

// An unset variable gives an empty text instead of null, which could not be turned into a
// std::string or printed. The read in ReadBinaryFile then fails and reports the path.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(MaldrekHost, TheDeviceScanFindsMaldrekAndTheHostReadsItsTemplate) {
    Sandbox box;
    win::ScriptedMessageBoxes boxes;
    box.WriteFile("program/SW/DEVICES/Maldrek/maldrek.i32", ReadBinaryFile(Env("ZM_MALDREK")));
    engine::CPluginHost host(box.WinPath("program/SW"), 1);
    std::list<std::string> names;
    host.ScanDeviceFolder(names);
    EXPECT_EQ(names, (std::list<std::string>{"Maldrek"}));
    // Asserted, since the sizes, template and capabilities below are read from the attached
    // module.
    ASSERT_EQ(host.Attach("Maldrek", "RIP Spool", 0), 1);
    EXPECT_TRUE(boxes.Shown().empty());

    EXPECT_EQ(host.GetStioDataSize(), 6212);
    std::vector<TemplateEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseTemplate(host.GetStioTemplate(),
                              static_cast<size_t>(host.GetStioTemplateSize()), entries, error))
        << error;
    // 27 named settings and a closing entry without a name. That entry starts at 5712, so 6212 -
    // 5712 = 500 bytes of the data belong to no named setting.
    ASSERT_EQ(entries.size(), 28u);
    EXPECT_EQ(entries[0].name, "/PSopFile");
    EXPECT_EQ(entries[26].name, "/PSopUTF8JobName");
    EXPECT_EQ(entries[27].name, "");
    EXPECT_EQ(entries[27].offset, 5712);
    EXPECT_EQ(entries[27].reserved6, 9);
    DeviceCapabilities caps{};
    ASSERT_EQ(host.GetCapabilities(caps), 1);
    EXPECT_EQ(caps.deviceTypeCode, 16928);
    host.Detach();
}

TEST_F(MaldrekTest, LayoutsAreReadByThePlyReaderAndTiffsByTiffinfo) {
    // The ini line only gives the size of the margin, 0.5 inch or 36 points; "/PSopLeftMargin"
    // below switches it on for the page.
    Attach("EXT_LEFTMARGIN 0.5\n");
    ASSERT_TRUE(rip->SetSetting("/PSopDircetPly", "1"));
    ASSERT_TRUE(rip->SetSetting("/PSopLeftMargin", "1"));
    ASSERT_TRUE(rip->SetSetting("/PSopCurLPI", "150"));
    RipPage page;
    // At 1200 dpi, 1200 pixels are 1 inch or 72 points, and 900 rows are 0.75 inch or 54 points.
    // The layout sizes below follow from these.
    page.image = GeneratedImage(1200, 900, 7);
    page.xResolution = page.yResolution = 1200;
    page.colorName = "Cyan";
    page.colorValues[0] = 255;
    ASSERT_EQ(rip->OutputPage(40, "40. Leaflet.pdf", page), 0);

    engine::CPlyLayout layout;
    engine::LayoutSettings settings;
    ASSERT_EQ(layout.Read(box.WinPath("ply\\Leaflet-1-C.ply"), settings), 1)
        << layout.m_strErrorText;
    EXPECT_EQ(layout.GetFolioCount(), 1);
    EXPECT_DOUBLE_EQ(layout.m_dFolioResolution, 1200);
    EXPECT_DOUBLE_EQ(layout.m_dFolioScreenRuling, 150);
    EXPECT_DOUBLE_EQ(layout.m_dFolioWidth, 72 + 36);  // one inch and the left margin
    // No top or bottom margin is switched on, so the height is that of the image alone.
    EXPECT_DOUBLE_EQ(layout.m_dFolioHeight, 54);
    EXPECT_EQ(layout.m_cSeparation, 'C');
    EXPECT_EQ(layout.m_colorValue4[0], 255);  // from the page-information file
    std::vector<std::string> paths;
    layout.GetImagePaths(paths);
    ASSERT_EQ(paths.size(), 1u);
    const engine::PlyFolio* folio = layout.GetFolio(0);
    ASSERT_NE(folio, nullptr);
    const engine::PlyImageItem* image = nullptr;
    // The type is checked before the cast, because a folio can hold items of other kinds. With
    // several images the last one would be kept.
    for (const auto& item : *folio)
        if (item->type == engine::PLY_IMAGE)
            image = static_cast<const engine::PlyImageItem*>(item.get());
    ASSERT_NE(image, nullptr);
    // The margin widens the folio on the left, so the image moves right by 36 points and ends at
    // 108, the folio's right edge.
    EXPECT_DOUBLE_EQ(image->rect1[0], 36);
    EXPECT_DOUBLE_EQ(image->rect1[2], 36 + 72);

    std::string out;
    // With -D tiffinfo also decodes the image data, so a damaged strip shows up and not just a bad
    // tag.
    EXPECT_EQ(RunCommand({"tiffinfo", "-D", box.Path("out/Leaflet/Leaflet.1CX")}, out, true), 0)
        << out;
    // libtiff's warnings leave the exit code at 0, so the text has to be searched as well.
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_NE(out.find("pageHeaderVersion=18"), std::string::npos) << out;
}

}  // namespace
