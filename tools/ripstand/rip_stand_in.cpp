/*
 * Plays the host to an output plug-in: it makes or reads 1-bit pictures, reads the plug-in's
 * settings template and drives the plug-in entry through selector calls. Attach has to succeed
 * first, since it fills the device block, the settings block and the template that SetSetting,
 * StartJob and OutputPage then work on. OutputPage copies picture rows into a ring of bands and
 * hands them over, while the line counters in the shared device block tell both sides how far the
 * page has got. All selector calls go through Call, which passes that one device block each time.
 */
#include "rip_stand_in.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "imaging/tif_file.h"

using namespace plugin_api;

namespace zmtest {

// ---------------------------------------------------------------------------------------
// Pictures

bool ReadPbm(const std::string& linuxPath, RipImage& out, std::string& error) {
    std::ifstream in(linuxPath, std::ios::binary);
    if (!in) {
        error = "cannot open " + linuxPath;
        return false;
    }
    std::string magic;
    in >> magic;
    // Reads one header number. At the end of the file peek gives EOF, the loop stops and the
    // extraction fails, so a header that ends early is refused below.
    auto number = [&in](int32_t& v) {
        // Skips blanks and comments before a number.
        for (;;) {
            int c = in.peek();
            if (c == '#') {
                std::string comment;
                std::getline(in, comment);
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                in.get();
            } else {
                break;
            }
        }
        return static_cast<bool>(in >> v);
    };
    int32_t w = 0, h = 0;
    // The upper limit keeps a damaged header from asking for an absurd buffer: 200000 by 200000
    // pixels is already 25000 bytes a row, about 5 GB.
    if (magic != "P4" || !number(w) || !number(h) || w <= 0 || h <= 0 || w > 200000 || h > 200000) {
        error = linuxPath + " is not a binary PBM";
        return false;
    }
    // Exactly one byte may go here. The picture data is binary and can itself begin with bytes
    // that look like blanks, so skipping blanks as before the numbers would shift every row.
    in.get();  // the one blank after the height
    out.width = w;
    out.height = h;
    out.rows.assign(out.RowBytes() * static_cast<size_t>(h), 0);
    in.read(reinterpret_cast<char*>(out.rows.data()),
            static_cast<std::streamsize>(out.rows.size()));
    // gcount tells how many bytes really came. On a short file `out` already has its size and part
    // of its rows, so callers must go by the return value.
    if (in.gcount() != static_cast<std::streamsize>(out.rows.size())) {
        error = linuxPath + " is cut short";
        return false;
    }
    return true;
}

bool ReadTiff1(const std::string& path, RipImage& out, std::string& error) {
    imaging::CTifFile tif;
    if (!tif.Open(path.c_str())) {
        error = "cannot open TIFF " + path;
        return false;
    }
    imaging::ZMIMGINFO info{};
    tif.GetImgInfo(&info);
    if (info.samplesPerPixel != 1 || info.bitsPerSample != 1 || info.width <= 0 ||
        info.height <= 0) {
        error = path + " is not a 1-bit TIFF";
        return false;
    }
    out.width = info.width;
    out.height = info.height;
    out.rows.assign(out.RowBytes() * static_cast<size_t>(out.height), 0);
    // The reader has to step through the buffer with the same row length as RipImage, or rows
    // would land where Pixel and FillLines do not look for them.
    tif.SetBufRowBytes(static_cast<int>(out.RowBytes()));
    if (tif.ReadLines(out.rows.data(), out.height) != out.height) {
        error = "cannot read the rows of " + path;
        return false;
    }
    // Ink is a set bit: a black-is-zero picture is turned round.
    if (info.imageType == imaging::kTifImageBlackIsZero)
        for (uint8_t& b : out.rows)
            b = static_cast<uint8_t>(~b);
    return true;
}

// Works out one pixel from its position and the seed alone, so the same arguments give the same
// answer on each call and a test can check output without keeping the picture. A two-pixel frame
// is ink; inside it the diagonal bands are inverted wherever the block test holds. With seed 0,
// pixel (5,5) of a large page is in band 10 / 5 = 2, which is no ink, but its block value is 0,
// which inverts it to ink.
bool GeneratedPixel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t seed) {
    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2)
        return true;  // a frame
    // Bands are 5 to 11 pixels wide depending on the seed, and one in three is ink.
    const uint32_t band = static_cast<uint32_t>(x + y) / (5 + seed % 7);
    // Unsigned arithmetic is needed here: the product is meant to wrap. Tiles of 16 by 16 pixels
    // with the same x / 16 + y / 16 share one value.
    const uint32_t block = static_cast<uint32_t>(x / 16 + y / 16) * 2654435761u + seed;
    return (band % 3 == 0) != ((block >> 13) % 5 == 0);
}

RipImage GeneratedImage(int32_t width, int32_t height, uint32_t seed) {
    RipImage img;
    img.width = width;
    img.height = height;
    // Rows start out zero because the loop only sets bits. Pixel x = 10 goes to byte 1 with mask
    // 0x80 >> 2 = 0x20.
    img.rows.assign(img.RowBytes() * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (GeneratedPixel(x, y, width, height, seed))
                img.rows[static_cast<size_t>(y) * img.RowBytes() + static_cast<size_t>(x) / 8] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
    return img;
}

// ---------------------------------------------------------------------------------------
// The settings template

bool ParseTemplate(const uint8_t* block, size_t size, std::vector<TemplateEntry>& out,
                   std::string& error) {
    out.clear();
    const size_t entry = sizeof(StioField);
    size_t n = 0;
    for (;; ++n) {
        // Checked before the copy, so a block without a closing entry ends in an error and not in
        // a read past its end.
        if ((n + 1) * entry > size) {
            error = "no closing entry within the template";
            return false;
        }
        StioField f;
        // Copied out because a byte block gives no promise of alignment for StioField.
        std::memcpy(&f, block + n * entry, entry);
        if (f.type == 0)
            break;
    }
    // n counts the real entries; the closing one takes a slot as well, hence n + 1.
    const uint8_t* empty = block + (n + 1) * entry;
    if (empty >= block + size || *empty != 0) {
        error = "no empty text after the entries";
        return false;
    }
    const uint8_t* next = empty + 1;
    for (size_t i = 0; i < n; ++i) {
        StioField f;
        std::memcpy(&f, block + i * entry, entry);
        const auto* name = reinterpret_cast<const uint8_t*>(f.name);
        if (reinterpret_cast<const uint8_t*>(f.default1) != empty ||
            reinterpret_cast<const uint8_t*>(f.default2) != empty) {
            error = "entry " + std::to_string(i) + ": defaults do not point at the empty text";
            return false;
        }
        // `next` reaches the end of the block once the names are used up, so the second test is
        // needed before memchr looks at the name.
        if (name != next || name >= block + size) {
            error = "entry " + std::to_string(i) + ": name not where the names follow";
            return false;
        }
        const void* zero = std::memchr(name, 0, static_cast<size_t>(block + size - name));
        if (!zero) {
            error = "entry " + std::to_string(i) + ": name not terminated";
            return false;
        }
        TemplateEntry e;
        e.name.assign(reinterpret_cast<const char*>(name));
        e.type = f.type;
        e.offset = f.offset;
        e.size = f.size;
        e.reserved6 = f.reserved6;
        e.minimum = f.minimum;
        e.maximum = f.maximum;
        out.push_back(e);
        next = static_cast<const uint8_t*>(zero) + 1;
    }
    // Catches bytes left over after the last name. With no entries at all, `next` is just behind
    // the empty text, and that must be the end.
    if (next != block + size) {
        error = "the template size does not end with the last name";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The stand-in

RipStandIn::RipStandIn(PluginEntry entry) : entry_(entry) {}

std::unique_ptr<RipStandIn> RipStandIn::Load(const std::string& path, std::string& error) {
    win::HMODULE module = win::LoadLibrary(path);
    if (!module) {
        error = "cannot load " + path + ": " + win::LoaderErrorText();
        return nullptr;
    }
    auto entry = reinterpret_cast<PluginEntry>(win::GetProcAddress(module, kPluginEntryName));
    if (!entry) {
        error = path + " has no PLUGIN";
        // No RipStandIn owns the module yet, so it has to be released by hand here. From the
        // assignment to module_ below, the destructor does it.
        win::FreeLibrary(module);
        return nullptr;
    }
    auto rip = std::make_unique<RipStandIn>(entry);
    rip->module_ = module;
    return rip;
}

// Shutdown must come first: it calls into the library that FreeLibrary may unmap. module_ is null
// for a linked-in plug-in and after KeepLoaded.
RipStandIn::~RipStandIn() {
    Shutdown();
    if (module_)
        win::FreeLibrary(module_);
}

uint16_t RipStandIn::Call(uint32_t selector, void* params) {
    return entry_(selector, &device_, params);
}

// Runs the attach steps in a fixed order and stops at the first failure. The device block receives
// pointers to members of this object, which is why the object must stay where it is while the
// plug-in uses them.
bool RipStandIn::Attach(std::string& error) {
    device_ = PluginDevice{};
    // Only a starting value; OutputPage sets the band count of its own ring for each page.
    device_.bandCount = kMaxBands;
    device_.bandPointers = bandPointers_;
    device_.messageLevel = 3;
    device_.word128 = 1;
    device_.hostFolder = hostFolder_.c_str();
    caps_ = DeviceCapabilities{};
    defaults_ = DeviceDefaults{};
    caps_.version = 3;
    defaults_.version = 3;
    device_.capabilities = &caps_;
    device_.defaults = &defaults_;

    PluginIdentity identity{1, 0, 0, kHostInterfaceVersion, kHostInterfaceRevision, 1};
    if (Call(D_GET_IDENTITY, &identity) != PLUGIN_OK || identity.accepted != 1) {
        error = "D_GET_IDENTITY refused";
        return false;
    }
    int32_t three = 3;
    if (Call(D_INITIALISE, &three) != PLUGIN_OK || device_.d_error != 0) {
        error = "D_INITIALISE failed";
        return false;
    }
    // Set as soon as the plug-in is initialised, so that a failure in a later step still leads to
    // D_SHUTDOWN.
    initialised_ = true;
    CapabilitiesQuery capsQuery{&caps_, &defaults_};
    caps_.deviceTypeName[0] = 0;
    if (Call(D_CAPBILITIES, &capsQuery) != PLUGIN_OK) {
        error = "D_CAPBILITIES failed";
        return false;
    }
    // Scratch space for each query, overwritten by the next one. Only the number of formats is
    // kept, not their contents.
    static char names[3][kRasterFormatBufferSize];
    for (rasterFormats_ = 0;; ++rasterFormats_) {
        RasterFormatQuery q{};
        q.index = rasterFormats_;
        q.version = kRasterFormatVersion;
        q.size = sizeof q;
        q.format.colorantNames = names[0];
        q.format.extraBuffer1 = names[1];
        q.format.extraBuffer2 = names[2];
        if (Call(D_GET_RASTER_FORMAT, &q) != PLUGIN_OK) {
            error = "D_GET_RASTER_FORMAT failed";
            return false;
        }
        // The index of the first format not found is also the count. The limit ends the loop for a
        // plug-in that reports a format for every index.
        if (!q.found || rasterFormats_ > 64)
            break;
    }
    int32_t size = 0;
    // Size first, then contents. A refused call or a size of zero is no error: the plug-in then
    // simply has no settings block.
    SelectorBuffer sizeQuery{0, 0, &size};
    if (Call(D_CBSTIODATA, &sizeQuery) == PLUGIN_OK && size > 0) {
        settings_.assign(static_cast<size_t>(size), 0);
        SelectorBuffer get{0, 0, settings_.data()};
        if (Call(D_GETSTIODATA, &get) != PLUGIN_OK) {
            error = "D_GETSTIODATA failed";
            return false;
        }
    }
    // sizeQuery still points at this variable, so the settings size must be cleared or it could
    // pass for the template size.
    size = 0;
    if (Call(D_CBSTIOTEMPL, &sizeQuery) == PLUGIN_OK && size > 0) {
        // Filled and parsed in the same vector, because the pointers written into the template
        // refer to this memory.
        templateBytes_.assign(static_cast<size_t>(size), 0);
        SelectorBuffer get{0, 0, templateBytes_.data()};
        if (Call(D_GETSTIOTEMPL, &get) != PLUGIN_OK) {
            error = "D_GETSTIOTEMPL failed";
            return false;
        }
        if (!ParseTemplate(templateBytes_.data(), templateBytes_.size(), template_, error))
            return false;
    }
    return true;
}

// Finds the first template entry with this name and writes the value into the settings block at
// that entry's offset. Attach must have filled both the template and the block; before that, each
// name is unknown.
bool RipStandIn::SetSetting(const std::string& name, const std::string& value) {
    for (const TemplateEntry& e : template_) {
        if (e.name != name)
            continue;
        if (e.offset < 0 ||
            static_cast<size_t>(e.offset) + static_cast<size_t>(e.size) > settings_.size())
            return false;
        uint8_t* at = settings_.data() + e.offset;
        if (e.type == kStioText) {
            // The terminating zero needs room too: a field of 8 bytes takes at most 7 characters.
            if (value.size() + 1 > static_cast<size_t>(e.size))
                return false;
            // Clears the whole field, so that nothing of a longer earlier text stays behind the
            // new one.
            std::memset(at, 0, static_cast<size_t>(e.size));
            std::memcpy(at, value.data(), value.size());
        } else if (e.type == kStioFloat) {
            float f = std::strtof(value.c_str(), nullptr);
            std::memcpy(at, &f, 4);
        } else {
            // Base 0 lets the text choose: "0x10" gives 16 and "010" gives 8. Text that is no
            // number gives 0.
            int32_t i = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 0));
            std::memcpy(at, &i, 4);
        }
        return true;
    }
    return false;
}

uint16_t RipStandIn::StartJob(RasterFormat* chosen) {
    RasterFormatChoice choice{};
    choice.settings = settings_.empty() ? nullptr : settings_.data();
    choice.version = kRasterFormatVersion;
    choice.size = sizeof choice;
    uint16_t r = Call(D_WHICH_RASTER_FORMAT, &choice);
    // Copied whatever the answer was, so the caller should look at the return value before using
    // the format.
    if (chosen)
        *chosen = choice.format;
    return r;
}

// Copies picture lines into their places in the ring, turning each group of four bytes round.
// dataWidth must be a multiple of 32, so that a line is a whole number of words. For a width of
// 70, dataWidth is 96: a line has 12 bytes, the picture row 9, the fast loop does 8 and the tail
// loop the last word.
void RipStandIn::FillLines(int32_t first, int32_t count, const RipPage& page, int32_t dataWidth) {
    const size_t lineBytes = static_cast<size_t>(dataWidth) / 8;
    const size_t imageBytes = page.image.RowBytes();
    const size_t whole = std::min(imageBytes, lineBytes) / 4 * 4;
    for (int32_t line = first; line < first + count; ++line) {
        const int32_t band = BandOfLine(line, device_.linesPerBand, device_.bandCount);
        uint8_t* out =
            bandPointers_[band] + LineOffsetInBand(line, device_.linesPerBand, dataWidth);
        // The picture has no row to read here, and the ring may still hold an earlier line.
        if (line >= page.image.height) {
            std::memset(out, 0, lineBytes);
            continue;
        }
        const uint8_t* in = page.image.rows.data() + static_cast<size_t>(line) * imageBytes;
        // 32-bit little-endian words whose bit 31 is the leftmost pixel.
        for (size_t i = 0; i < whole; i += 4) {
            uint32_t w;
            std::memcpy(&w, in + i, 4);
            // Picture bytes 80 00 00 00 become 00 00 00 80, which read as a little-endian word is
            // 0x80000000: the leftmost pixel in bit 31.
            w = __builtin_bswap32(w);
            std::memcpy(out + i, &w, 4);
        }
        uint8_t tail[4];
        for (size_t i = whole; i < lineBytes; i += 4) {
            // Bytes past the end of the picture row count as zero. In the example of width 70,
            // in[8] is the only real byte and ends up last, in out[i + 3].
            for (size_t k = 0; k < 4; ++k)
                tail[k] = i + k < imageBytes ? in[i + k] : 0;
            out[i] = tail[3];
            out[i + 1] = tail[2];
            out[i + 2] = tail[1];
            out[i + 3] = tail[0];
        }
    }
}

// Opens the page, fills free bands and hands them over until the plug-in has consumed all lines,
// then closes it and collects the message text. This side advances only linesProduced; linesTaken
// and linesConsumed are reset here and otherwise left to the plug-in, so the loop moves on only as
// the plug-in updates them. The header lives on this stack frame and is valid for the plug-in only
// during the page.
int32_t RipStandIn::OutputPage(int32_t jobNumber, const std::string& jobName, const RipPage& page,
                               const RipRing& ringShape) {
    PageHeader header{};
    header.pageHeaderVersion = page.feed ? kFeedPageVersion : kImagePageVersion;
    header.xResolution = page.xResolution;
    header.yResolution = page.yResolution;
    header.printQuality = page.feed ? -1 : 0;
    header.imageNegate = page.negate ? 1 : 0;
    header.ffff = page.feed ? 0 : 10000;
    header.imageWidth = page.feed ? 0 : page.image.width;
    header.imageHeight = page.feed ? 0 : page.image.height;
    // Rounds up to whole 32-bit words: 70 becomes 96, 64 stays 64, and a feed page keeps 0.
    header.dataWidth = (header.imageWidth + 31) / 32 * 32;
    header.noCopies = 1;
    header.jobNumber = jobNumber;
    header.pageNumber = page.pageNumber;
    // The header starts out zeroed and the last byte is never copied to, so a name that is too
    // long is cut but still terminated.
    std::strncpy(header.jobName, jobName.c_str(), sizeof header.jobName - 1);
    header.centrePageOnMedia = page.centre ? 1 : 0;
    header.mediaWidth = page.mediaWidth;
    header.colorType = page.colorType;
    std::memcpy(header.colorBits, page.colorBits, sizeof header.colorBits);
    std::memcpy(header.colorValues, page.colorValues, sizeof header.colorValues);
    std::strncpy(header.colorName, page.colorName.c_str(), sizeof header.colorName - 1);
    header.numSeparations = 1;
    header.settings = settings_.empty() ? nullptr : settings_.data();
    header.pluginDecompression = -1;
    header.paintNo = 1;

    const int32_t lpb = std::max(1, ringShape.linesPerBand);
    // bandPointers_ has kMaxBands places, so a larger ring from the job file must be cut down to
    // that.
    const int32_t bands = std::clamp(ringShape.bandCount, 1, kMaxBands);
    const size_t bandBytes = static_cast<size_t>(lpb) * static_cast<size_t>(header.dataWidth) / 8;
    // A feed page needs no band bytes; the minimum of 4 still gives it a buffer with a valid
    // address.
    ring_.assign(std::max<size_t>(bandBytes * static_cast<size_t>(bands), 4), 0);
    for (int32_t k = 0; k < kMaxBands; ++k)
        bandPointers_[k] = k < bands ? ring_.data() + BandStartOffset(k, bandBytes) : nullptr;
    device_.bandCount = bands;
    device_.linesPerBand = lpb;
    device_.linesProduced = device_.linesTaken = device_.linesConsumed = 0;
    device_.nextFillBand = 0;
    device_.pageHeader = &header;

    int32_t worst = 0;
    // Keeps the most severe error so far. Among errors of equal severity the later one wins.
    auto note = [&worst, this] {
        if (device_.d_error &&
            (worst == 0 || ErrorSeverity(device_.d_error) >= ErrorSeverity(worst)))
            worst = device_.d_error;
    };
    // An error left from an earlier page would otherwise be counted against this one.
    if (device_.d_error)
        Call(D_CLEAR_ERROR, nullptr);
    bool abort = false;
    if (Call(D_OPEN, nullptr) != PLUGIN_OK)
        return -1;
    note();
    abort = IsPageEndingClass(device_.d_error);
    int32_t idleCalls = 0;
    // Waits for lines consumed, not produced, so the loop goes on idling after the last line is
    // handed over. With a height of 0 it does not run, and the page is just opened and closed.
    while (!abort && device_.linesConsumed < header.imageHeight) {
        const int32_t free = FreeBandCount(bands, lpb, device_.linesProduced, device_.linesTaken);
        const int32_t fill = std::min(free, std::max(1, ringShape.bandsPerCall));
        if (fill <= 0 || device_.linesProduced >= header.imageHeight) {
            // Tells the two reasons for idling apart: 1 when the ring is full, 0 when all lines
            // are already in it.
            int32_t full = free <= 0 ? 1 : 0;
            Call(D_IDLE, &full);
            note();
            // Counts idle calls over the whole page, not in a row. A plug-in that never finishes
            // is given up at the 1001st, and the page is closed as aborted.
            if (++idleCalls > 1000 || IsPageEndingClass(device_.d_error))
                abort = true;
            continue;
        }
        uint8_t* firstBand = nullptr;
        int32_t handed = 0;
        for (int32_t b = 0; b < fill && device_.linesProduced < header.imageHeight; ++b) {
            const int32_t first = device_.linesProduced;
            // Stops at the end of the band or of the page, whichever comes first: 100 lines in
            // bands of 64 go out as 64 and 36.
            const int32_t lines = std::min(lpb - first % lpb, header.imageHeight - first);
            if (!firstBand)
                firstBand = bandPointers_[BandOfLine(first, lpb, bands)];
            FillLines(first, lines, page, header.dataWidth);
            device_.linesProduced += lines;
            device_.nextFillBand = BandOfLine(device_.linesProduced, lpb, bands);
            handed += lines;
        }
        // Worked out again after filling, because the plug-in is to see the room left now, not the
        // room before these bands.
        device_.freeBands = FreeBandCount(bands, lpb, device_.linesProduced, device_.linesTaken);
        OutputParams out{firstBand, handed, device_.freeBands <= 0 ? 1 : 0, 0, -1};
        Call(D_OUTPUT, &out);
        note();
        if (IsPageEndingClass(device_.d_error))
            abort = true;
        if (page.abort)
            abort = true;
    }
    // page.abort is asked again because a page without lines never enters the loop that would set
    // `abort`.
    CloseParams close{abort || page.abort ? 1 : 0};
    Call(D_CLOSE, &close);
    note();
    // Zeroed, so a plug-in that accepts the call but writes nothing adds nothing to the messages.
    char text[kPluginMessageSize] = {};
    SelectorBuffer sel{0, static_cast<int32_t>(sizeof text), text};
    if (Call(D_LIB_SELECT, &sel) == PLUGIN_OK)
        messages_ += text;
    device_.pageHeader = nullptr;
    return worst;
}

void RipStandIn::EndJob() {
    // Both end-of-job selectors are sent only if the plug-in says it supports the opening one.
    int32_t support = D_OPEN_ENDJOB;
    if (Call(D_SELECTOR_SUPPORT, &support) == PLUGIN_OK) {
        Call(D_OPEN_ENDJOB, nullptr);
        int32_t zero = 0;
        Call(D_CLOSE_ENDJOB, &zero);
    }
}

void RipStandIn::Shutdown() {
    if (initialised_)
        Call(D_SHUTDOWN, nullptr);
    // Makes a second call do nothing, which matters because the destructor calls Shutdown again
    // after an explicit one.
    initialised_ = false;
}

std::string RipStandIn::ErrorText(int32_t dError) {
    char text[kErrorTextSize] = {};
    // Only the bits in kErrorCodeMask are passed on. A refused call gives an empty text.
    ErrorTextQuery q{dError & kErrorCodeMask, text};
    if (Call(D_ERROR_TEXT, &q) != PLUGIN_OK)
        return {};
    return text;
}

}  // namespace zmtest
