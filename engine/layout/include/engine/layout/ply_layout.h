// A plate layout in memory: its folios (plates or sheets) with their placed separations,
// marks and texts, and the header values of the PLY file it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/layout/layout_settings.h"
#include "engine/layout/ply_text.h"

namespace engine {

// Record and item types of a PLY file.
enum PlyType : int32_t {
    PLY_FOLIO_START = 0,
    PLY_FOLIO_END = 1,
    PLY_IMAGE = 2,  // a page (separation)
    PLY_LINE = 3,
    PLY_RECT = 4,
    PLY_CIRCLE = 5,
    PLY_TEXT_SHORT = 6,
    PLY_DRIVE = 7,
    PLY_CIRCLE_OUTLINE = 8,
    PLY_FOLIO_NAME = 9,
    PLY_PLACED_IMAGE = 10,  // drawn like a page, not counted as one
    PLY_PATH = 11,
    PLY_COMPUTER = 12,
    PLY_TEXT13 = 13,
    PLY_FLAG14 = 14,
    PLY_FLAG15 = 15,
    PLY_IMAGE_C = 16,
    PLY_LINE_C = 17,
    PLY_RECT_C = 18,
    PLY_CIRCLE_C = 19,
    PLY_CIRCLE_OUTLINE_C = 20,
    PLY_PATH_C = 21,
    PLY_TEXT_SHORT_C = 22,
    PLY_PLACED_IMAGE_C = 23,
    PLY_TEXT = 24,
    PLY_TEXT_C = 25,
    PLY_WHITE_CIRCLE = 26,
    PLY_VALUE27 = 27,
    PLY_PROOF_CALIBRATION = 29,
    PLY_SEPARATION_NAME = 31,
    PLY_TEXT32 = 32,
    PLY_INK_SLOT = 33,
    PLY_ROTATION_SENSE = 34,
    PLY_FLAG35 = 35,
    PLY_JOB_TEXT2 = 37,
    PLY_VALUE40 = 40,
    PLY_JOB_TEXT4 = 41,
    PLY_JOB_TEXT1 = 43,
    PLY_JOB_TEXT3 = 44,
    PLY_ALTERNATE_PATH = 46,
    PLY_IGNORED47 = 47,
    PLY_FANOUT_X = 49,
    PLY_FANOUT_Y = 50,
    PLY_FANOUT_X2 = 51,
    PLY_FANOUT_Y2 = 52,
    PLY_IGNORED65 = 65,
    PLY_IGNORED66 = 66,
    PLY_COLOR_TABLE = 67,
};

// Colour numbers of items: 1 Cyan, 2 Magenta, 3 Yellow, 4 Black, 5..15 spot colours, 0 none.
constexpr int32_t kPlyColorSlots = 16;

// An item of a folio. Items are zero-filled on creation and begin with their type.
struct PlyItem {
    int32_t type = 0;

    virtual ~PlyItem() = default;
    virtual std::unique_ptr<PlyItem> Clone() const = 0;
    // The item's colour-number field, or null for kinds without one.
    virtual int32_t* ColorField() { return nullptr; }
    const int32_t* ColorField() const { return const_cast<PlyItem*>(this)->ColorField(); }

  protected:
    explicit PlyItem(int32_t t) : type(t) {}
    PlyItem(const PlyItem&) = default;
    PlyItem& operator=(const PlyItem&) = default;
};

template <class Derived>
struct PlyItemOf : PlyItem {
    std::unique_ptr<PlyItem> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

  protected:
    using PlyItem::PlyItem;
};

// Type 0: the values of a folio-start record.
struct FolioHeader : PlyItemOf<FolioHeader> {
    FolioHeader() : PlyItemOf(PLY_FOLIO_START) {}
    double width = 0, height = 0, resolution = 0, screenRuling = 0;
    int32_t reserved1 = 0, reserved2 = 0;
};

// Types 2, 10, 16, 23.
struct PlyImageItem : PlyItemOf<PlyImageItem> {
    explicit PlyImageItem(int32_t t = PLY_IMAGE) : PlyItemOf(t) {}
    PlyText<256> usablePath;   // the file that is output
    PlyText<256> networkPath;  // its network form
    PlyText<256> storedPath;   // as in the file
    PlyText<256> contonePath;
    PlyText<516> proofPath;
    double rect1[4] = {};
    double rect2[4] = {};
    int32_t rotation = 0;        // degrees 0..359
    int32_t colorNumber = 0;     // 0 for types 2 and 10
    int32_t placementFlags = 0;  // 3 bits
    PlyText<260> alternatePath;
    int32_t* ColorField() override { return &colorNumber; }
};

// Types 3, 17.
struct PlyLineItem : PlyItemOf<PlyLineItem> {
    explicit PlyLineItem(int32_t t = PLY_LINE) : PlyItemOf(t) {}
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double tint = 0;
    double lineWidth = 0;
    int32_t colorNumber = 0;
    int32_t* ColorField() override { return &colorNumber; }
};

// Types 4, 18 (filled rectangle: x0, y0, x1, y1, tint) and 8, 20 (circle outline: x, y,
// diameter, tint, line width), five doubles either way.
struct PlyRectItem : PlyItemOf<PlyRectItem> {
    explicit PlyRectItem(int32_t t = PLY_RECT) : PlyItemOf(t) {}
    double v[5] = {};
    int32_t colorNumber = 0;
    int32_t* ColorField() override { return &colorNumber; }

    bool IsCircleOutline() const {
        return type == PLY_CIRCLE_OUTLINE || type == PLY_CIRCLE_OUTLINE_C;
    }
    // Filled rectangle.
    double& X0() { return v[0]; }
    double& Y0() { return v[1]; }
    double& X1() { return v[2]; }
    double& Y1() { return v[3]; }
    double& RectTint() { return v[4]; }
    // Circle outline.
    double& X() { return v[0]; }
    double& Y() { return v[1]; }
    double& Diameter() { return v[2]; }
    double& CircleTint() { return v[3]; }
    double& LineWidth() { return v[4]; }
};

// Types 5, 19, 26 (26 is the white circle, always without a colour).
struct PlyEllipseItem : PlyItemOf<PlyEllipseItem> {
    explicit PlyEllipseItem(int32_t t = PLY_CIRCLE) : PlyItemOf(t) {}
    double x = 0, y = 0, diameter = 0, tint = 0;
    int32_t colorNumber = 0;
    int32_t* ColorField() override { return type == PLY_WHITE_CIRCLE ? nullptr : &colorNumber; }
};

// Types 11, 21.
struct PlyPathItem : PlyItemOf<PlyPathItem> {
    explicit PlyPathItem(int32_t t = PLY_PATH) : PlyItemOf(t) {}
    int32_t paintMode = 0;  // 0 fill, 1 stroke, 2 both
    double tint = 0;
    double lineWidth = 0;
    int32_t n = 0;               // number of doubles
    std::vector<double> points;  // n doubles: x, y pairs
    int32_t colorNumber = 0;
    int32_t* ColorField() override { return &colorNumber; }
};

// Types 24, 25.
struct PlyTextItem : PlyItemOf<PlyTextItem> {
    explicit PlyTextItem(int32_t t = PLY_TEXT) : PlyItemOf(t) {}
    char fontName[132] = {};
    double size = 0, x = 0, y = 0;
    char text[256] = {};
    double box[4] = {};
    int32_t textMode = 0;  // the text's angle in degrees
    int32_t colorNumber = 0;
    int32_t* ColorField() override { return &colorNumber; }
};

// Types 6, 22. The reader makes long-form texts of these; only other code puts one here.
struct PlyShortTextItem : PlyItemOf<PlyShortTextItem> {
    explicit PlyShortTextItem(int32_t t = PLY_TEXT_SHORT) : PlyItemOf(t) {}
    char fontName[132] = {};
    double size = 0, x = 0, y = 0;
    char text[256] = {};
    int32_t colorNumber = 0;
    int32_t* ColorField() override { return &colorNumber; }
};

using PlyFolio = std::vector<std::unique_ptr<PlyItem>>;

struct PlyPathPair {
    std::string stored;       // the path as stored in the PLY file
    std::string replacement;  // the path to use instead
};

struct PlyShareEntry {
    std::string name;  // upper case
    std::string path;  // local path on the writing computer, upper case
};

// One distinct page position of a layout, built by the merged contone and proof preparation.
struct PlyPageGroup {
    int32_t type = 0;
    std::string contonePaths[kPlyColorSlots];
    std::string channelFiles[4];
    std::string mergedFile;
    double rect1[4] = {};
    double rect2[4] = {};
    int32_t rotation = 0;
    int32_t index = 0;
};

// True for the items that are pages (types 2 and 16), and for every placed image.
inline bool IsPageImage(int32_t type) {
    return type == PLY_IMAGE || type == PLY_IMAGE_C;
}
inline bool IsImage(int32_t type) {
    return type == PLY_IMAGE || type == PLY_IMAGE_C || type == PLY_PLACED_IMAGE ||
           type == PLY_PLACED_IMAGE_C;
}

// The colour number of an item (0 for kinds without one), and setting it (ignored there).
int32_t GetItemColor(const PlyItem* item);
void SetItemColor(PlyItem* item, int32_t color);

// Copies text into a fixed field, cut to the field.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
    for (size_t i = n; i < N; ++i)
        field[i] = 0;
}

class CPlyLayout {
  public:
    CPlyLayout();
    ~CPlyLayout();
    CPlyLayout(const CPlyLayout&) = delete;
    CPlyLayout& operator=(const CPlyLayout&) = delete;

    // Frees every item, folio and page group; header values stay.
    void Clear();

    // 1 on success, 0 on failure (the error text says why where it can). The stored paths
    // are mapped as the settings say.
    int Read(const std::string& path, const LayoutSettings& settings);
    // 0 on success, -1 on failure. The file is replaced whole or not at all.
    int Write(const std::string& path);

    void AddImageFolio(const std::string& path, double width, double height);
    PlyFolio* GetFolio(int index);
    const PlyFolio* GetFolio(int index) const;
    int GetFolioCount() const { return static_cast<int>(m_folios.size()); }

    void GetSeparationName(std::string& out) const;
    void ApplyAlternatePaths();
    int CountImages() const;
    int GetImagePaths(std::vector<std::string>& paths) const;
    void DefaultItemColors();
    // 0, or -1 for a null source or a layout without a folio to append to.
    int AppendItems(const CPlyLayout* source);
    void GetColorNumberName(std::string& out, int32_t colorNumber) const;
    void GetColorNames(std::string& out) const;
    void AddTextMarks(std::string_view text, int32_t size);
    // "path:(x0,x1)" lines of the images with an alternate path, each ended by a zero, then
    // one more zero; returns the byte count. Writes at most `capacity` bytes; with a null
    // buffer only the count is computed.
    int32_t ItemListText(char* buffer, size_t capacity) const;

    // Reads the shares of the writing computer; 0 or the network error code.
    int LoadShareTable(const std::string& computer);

    // Turns every folio by n quarter turns about its centre (n = 1 maps (x, y) to (y, W - x)),
    // exchanging the folio width and height for odd n; returns 0.
    int Rotate(int32_t n);

    // --- The layout's values (the PLY header and what reading derived) ---
    int32_t m_nErrorCode = 0;
    std::vector<std::unique_ptr<PlyFolio>> m_folios;
    std::vector<std::unique_ptr<PlyPageGroup>> m_pageGroups;
    std::string m_strComputerName;  // the writing computer (record 12)
    std::string m_strHeaderText13;
    std::string m_strFilePath;
    int32_t m_nFlag14 = 0, m_nFlag15 = 0, m_nFlag35 = 0;
    double m_dFolioWidth = 0, m_dFolioHeight = 0;
    double m_dFolioResolution = 0;          // dpi of the separations
    double m_dFolioScreenRuling = 0;        // lines per inch
    std::vector<std::string> m_driveTable;  // 26: network name of drive A..Z
    std::vector<std::string> m_folioNames;  // 20, by 0-based folio number
    int32_t m_bColorNumbers = 0;            // 1 once an item with a colour number was read
    char m_cSeparation = 0;                 // 'C', 'M', 'Y', 'K', 'S', 'X' or 0
    std::string m_strSpotName;
    int32_t m_nVersion = 0;
    double m_dValue27 = 0;
    double m_dRotationSense = 0;        // 0 normal, 1 rotations counted the other way
    std::string m_strProofCalibration;  // record 29
    std::string m_strSeparationName;    // record 31
    std::string m_strHeaderText32;
    int32_t m_nDitherMethod = 0, m_nDitherFlags = 0;
    std::string m_strErrorText;
    int32_t m_inkSlotValues[kPlyColorSlots] = {};
    int32_t m_inkSlotSet[kPlyColorSlots] = {};
    std::string m_spotNames[kPlyColorSlots];
    std::vector<std::string> m_colorTable;
    int32_t m_colorValue4[4] = {-1, -1, -1, -1};
    int32_t m_bInkSlots = 0;
    char m_jobTexts[4][128] = {};  // records 43, 37, 44, 41
    int32_t m_nValue40 = 0;
    std::vector<PlyPathPair> m_alternatePaths;
    std::vector<PlyShareEntry> m_shareTable;
    double m_dFanOutX = 0, m_dFanOutY = 0;  // percent minus 100

  private:
    class Input;
    class PageInfoFolders;
    class Reader;
    int ReadRecords(Input& in, const std::string& path, const LayoutSettings& settings,
                    PageInfoFolders& folders);
    void ReadImageMapping(PlyImageItem& image, bool macMode, const std::string& macPath,
                          const LayoutSettings& settings, PageInfoFolders& folders);

    // Writing into the output buffer.
    int WriteHeader();
    void WriteImageItem(PlyImageItem& item);
    void WriteLineItem(const PlyLineItem& item);
    void WriteRectItem(const PlyRectItem& item);
    void WriteEllipseItem(const PlyEllipseItem& item);
    void WritePathItem(const PlyPathItem& item);
    void WriteTextItemEx(const PlyTextItem& item);
    void WriteTextItem(const PlyShortTextItem& item);
    int WriteEnd(const std::string& path);

    std::string m_out;  // the output file's bytes while Write runs
};

}  // namespace engine
