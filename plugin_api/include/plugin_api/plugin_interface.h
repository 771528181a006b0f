// The output plug-in interface: the one entry point `PLUGIN` of every output plug-in, its
// selector numbers and parameter blocks, the records that cross between the output server
// and a plug-in, the band ring through which page lines pass, the status word `d_error` and
// the device error texts.
//
// Both sides are built from this header. Records that hold pointers live only inside one
// process and take their native layout; their sizes come from sizeof on both sides (a size
// field in a block is filled with sizeof of that block). Records without pointers keep their
// exact sizes, because settings blocks holding them are stored byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plugin_api {

// ---------------------------------------------------------------------------------------
// Entry point and results

struct PluginDevice;

// uint16_t PLUGIN(uint32_t selector, PluginDevice* device, void* params): the plug-in
// dispatches on the low 16 bits of the selector; `params` is the selector's parameter block
// or null. The host looks only at the 16-bit result.
extern "C" {
typedef uint16_t (*PluginEntry)(uint32_t selector, PluginDevice* device, void* params);
}
constexpr const char kPluginEntryName[] = "PLUGIN";

// A plug-in defines its entry as  ZM_PLUGIN_ENTRY(selector, device, params) { ... }
#define ZM_PLUGIN_ENTRY(selector, device, params)                      \
    extern "C" __attribute__((visibility("default"))) uint16_t PLUGIN( \
        uint32_t selector, ::plugin_api::PluginDevice* device, void* params)

constexpr uint16_t PLUGIN_OK = 0;
constexpr uint16_t PLUGIN_UNSUPPORTED = 0xFFFF;  // not supported, or the request is refused

// ---------------------------------------------------------------------------------------
// Selectors (a plug-in answers any other number PLUGIN_UNSUPPORTED)

constexpr uint32_t D_INITIALISE = 0;            // int32 3
constexpr uint32_t D_OPEN = 2;                  // none
constexpr uint32_t D_OUTPUT = 3;                // OutputParams
constexpr uint32_t D_IDLE = 4;                  // int32: 1 when the ring has no free band
constexpr uint32_t D_CLOSE = 5;                 // CloseParams
constexpr uint32_t D_SHUTDOWN = 6;              // none
constexpr uint32_t D_CLEAR_ERROR = 8;           // none
constexpr uint32_t D_OPEN_ENDJOB = 10;          // none
constexpr uint32_t D_CLOSE_ENDJOB = 11;         // int32 0
constexpr uint32_t D_ERROR_TEXT = 12;           // ErrorTextQuery
constexpr uint32_t D_SELECTOR_SUPPORT = 13;     // int32: the selector asked about
constexpr uint32_t D_LIB_SELECT = 14;           // SelectorBuffer {0, room, text}
constexpr uint32_t D_FIND_DEVICE_TYPE = 15;     // FindDeviceQuery
constexpr uint32_t D_SELECT_DEVICE = 17;        // DeviceSelection
constexpr uint32_t D_CAPBILITIES = 20;          // CapabilitiesQuery
constexpr uint32_t D_CBSTIOTEMPL = 21;          // SelectorBuffer {0, -, int32* size}
constexpr uint32_t D_CBSTIODATA = 22;           // SelectorBuffer {0, -, int32* size}
constexpr uint32_t D_GETSTIOTEMPL = 23;         // SelectorBuffer {0, -, template buffer}
constexpr uint32_t D_GETSTIODATA = 24;          // SelectorBuffer {0, -, settings buffer}
constexpr uint32_t D_GETDLGDEFN = 25;           // DialogDefinition
constexpr uint32_t D_GETDOOBRIS = 26;           // DialogObjectQuery
constexpr uint32_t D_GETSTRING = 27;            // GetStringQuery
constexpr uint32_t D_GET_IDENTITY = 28;         // PluginIdentity
constexpr uint32_t D_GETMENUOPTION = 42;        // MenuOption
constexpr uint32_t D_DOMENUOPTION = 43;         // int32: the option's id
constexpr uint32_t D_GET_RASTER_FORMAT = 46;    // RasterFormatQuery
constexpr uint32_t D_WHICH_RASTER_FORMAT = 47;  // RasterFormatChoice
constexpr uint32_t D_WAIT_ON_CLOSE = 48;        // WaitOnCloseParams

// ---------------------------------------------------------------------------------------
// The status word d_error: class in bits 12-15, code in bits 0-11; 0 = no error.

constexpr int32_t kErrorClassMask = 0xF000;
constexpr int32_t kErrorCodeMask = 0x0FFF;
// Class 0 with a code: a warning the host clears before going on.
constexpr int32_t kErrorClassWarning = 0x0000;
// Classes that end the page.
constexpr int32_t kErrorClassPageEnd = 0x1000;
constexpr int32_t kErrorClassDevice = 0x3000;
constexpr int32_t kErrorClassFatal = 0x4000;
// A transient condition the host waits out (as it waits out classes 0x5000 to 0xF000).
constexpr int32_t kErrorClassTransient = 0x2000;

// Codes the plug-ins of this system raise.
constexpr int32_t kErrorWriteFailure = 0x3101;
constexpr int32_t kErrorIllegalParentFolder = 0x3102;
constexpr int32_t kErrorPrinterFailure = 0x3033;
constexpr int32_t kErrorPrinterDcNotCreated = 0x3011;

constexpr int32_t ErrorClass(int32_t dError) {
    return dError & kErrorClassMask;
}
constexpr int32_t ErrorCode(int32_t dError) {
    return dError & kErrorCodeMask;
}
// Severity of the class of a status word, to keep the worst error of a page:
// 0x0000 lowest, then 0x2000, 0x3000, 0x1000, and 0x4000 highest; 0x5000 to 0xF000 as 0x0000.
constexpr int ErrorSeverity(int32_t dError) {
    switch ((dError >> 12) & 0xF) {
        case 1:
            return 3;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 4;
        default:
            return 0;
    }
}
// Classes that end the page at once (the others, warnings aside, are waited out).
constexpr bool IsPageEndingClass(int32_t dError) {
    int32_t c = ErrorClass(dError);
    return c == kErrorClassPageEnd || c == kErrorClassDevice || c == kErrorClassFatal;
}

// The device error texts by code (d_error AND 0xFFF), used when the plug-in has no text of
// its own; a code not in the table reads kUnknownDeviceError.
constexpr const char kUnknownDeviceError[] = "Unknown error!";

struct DeviceErrorEntry {
    int32_t code;
    const char* text;
};
inline constexpr DeviceErrorEntry kDeviceErrorTexts[] = {
    {0x00, "No error."},
    {0x10, "Output unit is busy."},
    {0x11, "Output unit is off-line."},
    {0x12, "Output unit is either busy or off-line."},
    {0x13, "Output unit is warming up."},
    {0x14, "Output unit's cover is open."},
    {0x15, "Output unit is not ready, but the reason for this is not given or known."},
    {0x20, "Buffer for storing pages in is nearly full."},
    {0x21, "Paper or film supply is running low."},
    {0x22, "Toner supply is running low."},
    {0x23, "Ink supply is running low."},
    {0x24, "Take-up cassette is nearly full."},
    {0x30, "Buffer space for storing pages in is full."},
    {0x31, "Paper or film has run out."},
    {0x32, "Toner has run out."},
    {0x33, "Ink has run out."},
    {0x34, "Take-up cassette is full."},
    {0x40, "Paper or film cassette requested is not available."},
    {0x41, "No take-up cassette present."},
    {0x50, "There is a paper or film jam."},
    {0x60, "Data transfer failed."},
    {0x61, "Communication with the output unit have failed."},
    {0x62, "The interface card has failed."},
    {0x63, "Data not supplied quickly enough."},
    {0x64, "Data supply slow enough to cause a stop/start."},
    {0x70, "Output unit has no power."},
    {0x71, "Laser diode has failed."},
    {0x72, "Output unit is running on low power."},
    {0x80, "Invalid resolution requested."},
    {0x81, "Invalid clipping requested."},
    {0x90, "Wrong cassette is in the devices."},
    {0x92, "The required cassette is in another device."},
};

// The table's text of a code, or null.
inline const char* DeviceErrorText(int32_t code) {
    for (const DeviceErrorEntry& e : kDeviceErrorTexts)
        if (e.code == code)
            return e.text;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Pointer-free records (exact sizes)

// Capabilities of one device type (376 bytes). The host sets `version` 3 and the first byte
// of the name to 0 before asking.
struct DeviceCapabilities {
    int32_t version;
    char deviceTypeName[32];
    int32_t deviceTypeCode;
    int32_t resolutionCount;
    int32_t resolutions[32];  // dpi
    int32_t resolutionCount2;
    int32_t resolutions2[32];
    int32_t word304;  // 1
    float setterWidth;
    float setterHeight;
    int32_t reserved316[4];
    int32_t flags;  // 0, or 2
    int32_t reserved336[9];
    int32_t word372;  // 0
};
static_assert(sizeof(DeviceCapabilities) == 376);
static_assert(offsetof(DeviceCapabilities, deviceTypeCode) == 36);
static_assert(offsetof(DeviceCapabilities, resolutionCount2) == 172);
static_assert(offsetof(DeviceCapabilities, word304) == 304);
static_assert(offsetof(DeviceCapabilities, setterWidth) == 308);
static_assert(offsetof(DeviceCapabilities, flags) == 332);
static_assert(offsetof(DeviceCapabilities, word372) == 372);

// Defaults of one device type (232 bytes); the host sets `version` 3.
struct DeviceDefaults {
    int32_t version;
    int32_t xResolution;
    int32_t yResolution;
    int32_t word12;             // 0
    int32_t screenRulings[32];  // lines per inch x 100000, one per resolution
    int32_t word144;            // 0
    int32_t word148;            // 0
    int32_t reserved152[20];
};
static_assert(sizeof(DeviceDefaults) == 232);
static_assert(offsetof(DeviceDefaults, screenRulings) == 16);
static_assert(offsetof(DeviceDefaults, word144) == 144);

// D_GET_IDENTITY (24 bytes). The host sends {1, -, -, 15, 0, 1}; a plug-in sets `accepted`
// to 1 when `request` > 0 and (`hostVersion` > 10, or 10 with `hostRevision` >= 0).
struct PluginIdentity {
    int32_t request;
    int32_t word1;
    int32_t word2;
    int32_t hostVersion;
    int32_t hostRevision;
    int32_t accepted;
};
static_assert(sizeof(PluginIdentity) == 24);
constexpr int32_t kHostInterfaceVersion = 15;
constexpr int32_t kHostInterfaceRevision = 0;

// A menu command of the plug-in (44 bytes).
constexpr int32_t kMenuSeparator = 0;
constexpr int32_t kMenuRunOption = 1;      // run by D_DOMENUOPTION
constexpr int32_t kMenuAdvance = 2;        // advance the media by `value` inches
constexpr int32_t kMenuCut = 3;            // cut the media
constexpr int32_t kMenuAdvanceAndCut = 4;  // advance by `value` inches and cut
struct MenuOption {
    int32_t id;
    char text[32];
    int32_t kind;
    float value;  // inches
};
static_assert(sizeof(MenuOption) == 44);

// One object of the configuration dialog (40 bytes).
struct DialogObject {
    int32_t id;     // 1-based; also the list number for D_GETSTRING
    int32_t kind;   // 0 check box, 1 integer, 2 float, 3 text, 4 combo, 5 file, 6 folder, 7 shown
    int32_t flags;  // bit 0 hidden, bit 1 disabled; kind 5: 4 = the file must exist
    int32_t field;  // index of the StioField holding the value
    int32_t reserved4;
    int32_t reserved5;
    int32_t controlId;
    int32_t browseId;
    int32_t labelId;
    int32_t reserved9;
};
static_assert(sizeof(DialogObject) == 40);

// D_CLOSE (4 bytes).
struct CloseParams {
    int32_t abort;  // non-zero: the page was not completed and is to be discarded
};
static_assert(sizeof(CloseParams) == 4);

// D_WAIT_ON_CLOSE (16 bytes): the host sends {0, 16, abort, 0}; the plug-in sets `busy`
// while it is still finishing the page.
struct WaitOnCloseParams {
    int32_t word0;
    int32_t size;
    int32_t abort;
    int32_t busy;
};
static_assert(sizeof(WaitOnCloseParams) == 16);

// ---------------------------------------------------------------------------------------
// Records with pointers (native layout)

// One output format of the plug-in. The host points `colorantNames`, `extraBuffer1` and
// `extraBuffer2` at 64-byte buffers of its own before asking.
struct RasterFormat {
    int32_t version;    // 40
    int32_t colorType;  // 1 one 1-bit plane; 3 three 8-bit samples, blue first; 6 CMYK planes
    int32_t colorBits[4];
    int32_t colorValues[4];
    int32_t runLength;
    int32_t screensRequired;
    int32_t interleavingStyle;
    int32_t deliveryStyle;
    int32_t rasterDepth;
    int32_t numFixedColorants;
    int32_t numAliases;
    char* colorantNames;  // word 17
    int32_t maxExtraSpotColorants;
    int32_t minExtraSpotColorants;
    int32_t separationOrdering;
    char* extraBuffer1;  // word 21
    char* extraBuffer2;  // word 22
    int32_t reserved23;
};
constexpr size_t kRasterFormatBufferSize = 64;
constexpr int32_t kRasterFormatVersion = 40;
constexpr int32_t kAdvancedRasterFormatVersion = 51;

// D_GET_RASTER_FORMAT.
struct RasterFormatQuery {
    int32_t index;    // 0, 1, ...
    int32_t version;  // 40, or 51
    int32_t size;     // sizeof(RasterFormatQuery)
    int32_t found;    // host 0; the plug-in sets 1 when format `index` exists
    RasterFormat format;
};

// D_WHICH_RASTER_FORMAT.
struct RasterFormatChoice {
    void* settings;   // the current StioData
    int32_t version;  // as in RasterFormatQuery
    int32_t size;     // sizeof(RasterFormatChoice)
    RasterFormat format;
};

// D_CAPBILITIES.
struct CapabilitiesQuery {
    DeviceCapabilities* capabilities;
    DeviceDefaults* defaults;
};

// D_FIND_DEVICE_TYPE: `first` 1 on the first call, 0 after; the plug-in sets `found` and
// fills both records for the next device type it drives, or leaves `found` 0 at the end.
struct FindDeviceQuery {
    int32_t first;
    DeviceCapabilities* capabilities;
    DeviceDefaults* defaults;
    int32_t found;
};

// D_SELECT_DEVICE, and pointed to from DialogDefinition and DialogObjectQuery.
struct DeviceSelection {
    int32_t version;  // 4
    DeviceCapabilities* capabilities;
    DeviceDefaults* defaults;
    const char* deviceName;
    char* pluginFolder;  // PluginDevice::pluginFolder
};
constexpr int32_t kDeviceSelectionVersion = 4;

// D_LIB_SELECT, D_CBSTIOTEMPL, D_CBSTIODATA, D_GETSTIOTEMPL, D_GETSTIODATA.
struct SelectorBuffer {
    int32_t kind;  // 0; a plug-in refuses D_LIB_SELECT of any other kind
    int32_t size;  // D_LIB_SELECT: the room in the host's buffer
    void* data;
};

// D_OUTPUT: the band handed over (bands go in ring order).
struct OutputParams {
    uint8_t* band;
    int32_t lines;     // at most linesPerBand
    int32_t ringFull;  // 1 when the ring has no free band
    int32_t reserved;
    int32_t minusOne;  // -1
};

// D_ERROR_TEXT: the text of `code` into the host's 256-byte buffer.
constexpr size_t kErrorTextSize = 256;
struct ErrorTextQuery {
    int32_t code;
    char* text;
};

// D_GETSTRING: entry `index` of the combo box list `list` (an empty text ends the list).
constexpr size_t kGetStringSize = 64;
struct GetStringQuery {
    int32_t list;
    int32_t index;
    int32_t maxLength;  // 64
    char* text;
};

// D_GETDLGDEFN.
struct DialogDefinition {
    int32_t mode;  // host 0
    int32_t echoedMode;
    int32_t nDoobris;  // host 0; the number of dialog objects
    DeviceSelection* selection;
    int32_t reserved;
    int32_t templateId;  // dialog template resource of the plug-in
};

// D_GETDOOBRIS.
struct DialogObjectQuery {
    int32_t mode;           // the echoed mode
    DialogObject* objects;  // nDoobris records, zeroed
    DeviceSelection* selection;
};

// One entry of the settings template: an array of them closed by an entry of type 0, then
// an empty text and the names.
constexpr int32_t kStioInteger = 1;
constexpr int32_t kStioFloat = 2;
constexpr int32_t kStioBoolean = 3;
constexpr int32_t kStioText = 8;
struct StioField {
    int32_t type;  // 0 ends the array
    const char* default1;
    const char* default2;
    const char* name;  // a key such as "/PSopFile"
    int32_t offset;    // of the value in StioData
    int32_t size;      // of the value in bytes
    int32_t reserved6;
    int32_t minimum;
    int32_t maximum;
    int32_t reserved9[4];
};

// The page header (filled by the host for each page; the plug-in reads it from D_OPEN to
// D_CLOSE). Resolutions in dots per inch, lengths in pixels or lines.
constexpr int32_t kImagePageVersion = 18;
constexpr int32_t kFeedPageVersion = 10;
struct PageHeader {
    int32_t pageHeaderVersion;  // 18 image page, 10 feed page; below 10 is refused
    char deviceSpecifier[32];
    int32_t xResolution;
    int32_t yResolution;   // also the lines per inch of feed lengths
    int32_t printQuality;  // -1 on a feed page
    int32_t imageNegate;
    int32_t marginNegate;
    int32_t exposure;
    int32_t xNegEnhance;
    int32_t yNegEnhance;
    int32_t mediaSelect;
    int32_t mediaOffset;
    int32_t mediaWidth;
    int32_t ffff;  // 10000 on an image page
    int32_t leftMargin;
    int32_t rightMargin;
    int32_t topMargin;
    int32_t bottomMargin;
    int32_t imageWidth;   // pixels per line
    int32_t imageHeight;  // lines; the page ends when the plug-in has consumed this many
    int32_t dataWidth;    // bits per line in the band ring, a multiple of 32
    int32_t cutAfterPage;
    int32_t prePageFeed;
    int32_t postPageFeed;
    int32_t noCopies;
    int32_t ctCopies;
    int32_t queueType;
    int32_t jobNumber;
    int32_t pageNumber;
    char jobName[256];
    int32_t locked;
    int32_t centrePageOnMedia;
    int32_t colorType;
    int32_t colorBits[4];
    int32_t colorValues[4];
    char colorName[32];
    int32_t trimThePage;
    float xResFrac;
    float yResFrac;
    int32_t runLength;
    int32_t runOverlap;
    int32_t mediaHeight;
    int32_t outputAttributes;
    int32_t numSeparations;
    int32_t reserved508;
    void* settings;  // the host's copy of the plug-in's StioData
    int32_t reserved516;
    int32_t reserved520;
    int32_t pluginDecompression;  // -1 on an image page
    int32_t reserved528;
    int32_t paintNo;  // 1 on an image page
    int32_t centrePageOnMediaLength;
};
static_assert(offsetof(PageHeader, jobName) == 144);
static_assert(offsetof(PageHeader, colorName) == 444);
static_assert(offsetof(PageHeader, reserved508) == 508);

// The host's record of one loaded plug-in, handed to every call. The host zeroes and
// initialises it when the library is loaded.
constexpr int32_t kMaxBands = 100;
constexpr size_t kPluginFolderSize = 128;
struct PluginDevice {
    void* privateData;  // the plug-in's own; the host starts it at 0
    int32_t reserved4;
    int32_t d_error;        // plug-in: status word
    int32_t messageValue;   // plug-in: message objects of kinds 1-3
    int32_t linesProduced;  // host: page lines placed in the ring so far
    int32_t reserved20;
    int32_t linesTaken;     // plug-in: lines taken out of the ring
    int32_t linesConsumed;  // plug-in: lines consumed; the page ends at imageHeight
    int32_t reserved32;
    int32_t nextFillBand;    // host: the band filled next
    int32_t freeBands;       // host: bands whose lines have all been taken
    int32_t bandCount;       // bands in the ring (100 at load; at most 100)
    uint8_t** bandPointers;  // array of kMaxBands band start pointers (one per process)
    int32_t reserved52;
    int32_t linesPerBand;
    PageHeader* pageHeader;  // the current page (set before D_OPEN)
    int32_t reserved64[3];
    int32_t d_lasterror;  // host: the last d_error it has seen
    int32_t reserved80[2];
    int32_t busy;  // plug-in: still working on an earlier page or job
    int32_t reserved92[3];
    int32_t messageLevel;  // 3 at load
    int32_t reserved108;
    int32_t messagePending;  // plug-in: a message waits for D_LIB_SELECT
    const char* hostFolder;  // the host's plug-in root folder, trailing backslash
    int32_t messageState;    // plug-in: 2 after a message was queued (messageLevel > 1)
    int32_t reserved124;
    int32_t word128;                       // 1
    char pluginFolder[kPluginFolderSize];  // the library's folder below "SW\", upper case
    DeviceCapabilities* capabilities;      // the host's copy
    DeviceDefaults* defaults;              // the host's copy
    const char* deviceName;  // the operator's name of the device (null until attached)
};

// The host's message buffer that D_LIB_SELECT appends to (characters).
constexpr size_t kPluginMessageSize = 1024;

// ---------------------------------------------------------------------------------------
// The band ring
//
// The host splits its buffer into bandCount bands of bandBytes = buffer size / bands
// requested; band k starts 4 x floor(k x bandBytes / 4) bytes into the buffer. Page line L
// lies in band (L / linesPerBand) modulo bandCount, (L modulo linesPerBand) x (dataWidth / 8)
// bytes from that band's start. Lines from linesConsumed to linesProduced - 1 are ready. A
// 1-bit line is held in 32-bit little-endian words whose bit 31 is the leftmost pixel.

constexpr size_t BandStartOffset(size_t band, size_t bandBytes) {
    return 4 * ((band * bandBytes) / 4);
}
constexpr int32_t BandOfLine(int32_t line, int32_t linesPerBand, int32_t bandCount) {
    return (line / linesPerBand) % bandCount;
}
constexpr size_t LineOffsetInBand(int32_t line, int32_t linesPerBand, int32_t dataWidth) {
    return static_cast<size_t>(line % linesPerBand) * (static_cast<size_t>(dataWidth) / 8);
}
// Bands whose lines have all been taken: bandCount - ceiling((produced - taken) / perBand).
constexpr int32_t FreeBandCount(int32_t bandCount, int32_t linesPerBand, int32_t produced,
                                int32_t taken) {
    int64_t held = (static_cast<int64_t>(linesPerBand) - taken + produced - 1) / linesPerBand;
    return static_cast<int32_t>(bandCount - held);
}
// The start of page line `line` in the ring of `device` (the line must be ready).
inline const uint8_t* RingLine(const PluginDevice& device, int32_t line) {
    int32_t band = BandOfLine(line, device.linesPerBand, device.bandCount);
    return device.bandPointers[band] +
           LineOffsetInBand(line, device.linesPerBand, device.pageHeader->dataWidth);
}

}  // namespace plugin_api
