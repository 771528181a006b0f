// The record dumps of the band pipeline: the raster format and the page record appended to
// "ZMTOVRA.LOG" in the program folder while DEBUG is on.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/jobs/rip_out.h"
#include "platform/paths.h"
#include "platform/program.h"

namespace engine {

namespace {

// Holds the log open for one dump and closes it on destruction, so a block has been handed to the
// system by the time the dump method returns. When the log cannot be opened f_ stays null; the
// print methods do not test for that, so the owner checks the object as a bool before calling
// them.
class DumpFile {
  public:
    // An empty programDir falls back to the folder that win::GetProgramDir reports. Append mode
    // keeps the blocks of earlier dumps and creates the log when there is none; an empty resolved
    // path skips the open and leaves the object false.
    explicit DumpFile(const std::string& programDir) {
        const std::string dir = programDir.empty() ? win::GetProgramDir() : programDir;
        const std::string path = win::ResolvePath(win::JoinPath(dir, kRipDumpLogName));
        if (!path.empty())
            f_ = std::fopen(path.c_str(), "a");
    }
    ~DumpFile() {
        if (f_)
            std::fclose(f_);
    }
    // A copy would share the FILE pointer, and the second destructor would close it again.
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;
    explicit operator bool() const { return f_ != nullptr; }

    void Line(const char* text) { std::fprintf(f_, "%s\n", text); }
    void Int(const char* name, int32_t v) { std::fprintf(f_, "%s=%" PRId32 "\n", name, v); }
    // The field need not hold a terminator. strnlen stops at size and its result becomes the
    // precision of %.*s, so printing ends there too: an 8-byte field full of characters gives 8
    // characters and reads no ninth.
    void Text(const char* name, const char* field, size_t size) {
        std::fprintf(f_, "%s=%.*s\n", name, static_cast<int>(strnlen(field, size)), field);
    }
    // The reference to an array of four lets the compiler refuse a shorter one. With "," as sep,
    // colorBits of 1, 0, 0, 0 is written as colorBits=1,0,0,0.
    void Four(const char* name, const int32_t (&v)[4], const char* sep) {
        std::fprintf(f_, "%s=%" PRId32 "%s%" PRId32 "%s%" PRId32 "%s%" PRId32 "\n", name, v[0], sep,
                     v[1], sep, v[2], sep, v[3]);
    }

  private:
    FILE* f_ = nullptr;
};

}  // namespace

// Null settings count as an empty folder, which DumpFile replaces with the program's own. DEBUG is
// not tested here, so each call appends a block whenever the log opens.
void CRipOut::DumpRasterFormat() {
    DumpFile f(m_settings ? m_settings->programDir : std::string());
    if (!f)
        return;
    const plugin_api::RasterFormat& rf = m_app.rasterFormat;
    f.Line("---------Start RasterFormat---------");
    f.Int("version", rf.version);
    f.Int("colorType", rf.colorType);
    f.Four("colorBits", rf.colorBits, ",");
    f.Four("colorValues", rf.colorValues, ",");
    f.Int("runLength", rf.runLength);
    f.Int("screensRequired", rf.screensRequired);
    f.Int("interleavingStyle", rf.interleavingStyle);
    f.Int("deliveryStyle", rf.deliveryStyle);
    f.Int("rasterDepth", rf.rasterDepth);
    f.Int("numFixedColorants", rf.numFixedColorants);
    f.Int("numAliases", rf.numAliases);
    f.Int("maxExtraSpotColorants", rf.maxExtraSpotColorants);
    f.Int("minExtraSpotColorants", rf.minExtraSpotColorants);
    f.Int("separationOrdering", rf.separationOrdering);
    f.Line("-----------End dump Raster------------");
}

// The record is read only after the log has opened, and must not be null then. The four-value
// fields are parted by spaces here, by commas in the raster dump.
void CRipOut::DumpPageHeader(const PageRecord* record) {
    DumpFile f(m_settings ? m_settings->programDir : std::string());
    if (!f)
        return;
    const plugin_api::PageHeader& h = record->header;
    f.Line("---------Start dump---------");
    f.Int("pageHeaderVersion", h.pageHeaderVersion);
    f.Text("deviceSpecifier", h.deviceSpecifier, sizeof h.deviceSpecifier);
    f.Int("xResolution", h.xResolution);
    f.Int("yResolution", h.yResolution);
    f.Int("printQuality", h.printQuality);
    f.Int("imageNegate", h.imageNegate);
    f.Int("marginNegate", h.marginNegate);
    f.Int("exposure", h.exposure);
    f.Int("xNegEnhance", h.xNegEnhance);
    f.Int("yNegEnhance", h.yNegEnhance);
    f.Int("mediaSelect", h.mediaSelect);
    f.Int("mediaOffset", h.mediaOffset);
    f.Int("mediaWidth", h.mediaWidth);
    f.Int("ffff", h.ffff);
    f.Int("leftMargin", h.leftMargin);
    f.Int("rightMargin", h.rightMargin);
    f.Int("topMargin", h.topMargin);
    f.Int("bottomMargin", h.bottomMargin);
    f.Int("imageWidth", h.imageWidth);
    f.Int("imageHeight", h.imageHeight);
    f.Int("dataWidth", h.dataWidth);
    f.Int("cutAfterPage", h.cutAfterPage);
    f.Int("prePageFeed", h.prePageFeed);
    f.Int("postPageFeed", h.postPageFeed);
    f.Int("noCopies", h.noCopies);
    f.Int("ctCopies", h.ctCopies);
    f.Int("queueType", h.queueType);
    f.Int("jobNumber", h.jobNumber);
    f.Int("pageNumber", h.pageNumber);
    f.Text("jobName", h.jobName, sizeof h.jobName);
    f.Int("locked", h.locked);
    f.Int("centrePageOnMedia", h.centrePageOnMedia);
    f.Int("colorType", h.colorType);
    f.Four("colorBits", h.colorBits, " ");
    f.Four("colorValues", h.colorValues, " ");
    f.Text("colorName", h.colorName, sizeof h.colorName);
    f.Int("trimThePage", h.trimThePage);
    f.Int("xResFrac", static_cast<int32_t>(h.xResFrac));
    f.Int("yResFrac", static_cast<int32_t>(h.yResFrac));
    f.Int("runLength", h.runLength);
    f.Int("runOverlap", h.runOverlap);
    f.Int("mediaHeight", h.mediaHeight);
    f.Int("outputAttributes", h.outputAttributes);
    f.Int("numSeparations", h.numSeparations);
    f.Int("pluginDecompression", h.pluginDecompression);
    f.Int("paintNo", h.paintNo);
    f.Int("centrePageOnMediaLength", h.centrePageOnMediaLength);
    f.Line("-----------End dump------------");
}

}  // namespace engine
