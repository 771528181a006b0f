// Small helpers shared by the output server, its plug-ins and tools: the program folder,
// folder creation, freeing a linked chain, length units, colour names and separation file
// names with the queue sort order, the number suffix of duplicate names, bitmap rotation and
// the compression code of the program's Compression setting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Length units (the Unit setting and the unit combo boxes).
constexpr int UNIT_INCH = 0;
constexpr int UNIT_MM = 1;
constexpr int UNIT_CM = 2;
constexpr int UNIT_POINT = 3;  // 1/72 inch

// Plate numbers.
constexpr int32_t PLATE_NONE = 0;
constexpr int32_t PLATE_CYAN = 1;
constexpr int32_t PLATE_MAGENTA = 2;
constexpr int32_t PLATE_YELLOW = 3;
constexpr int32_t PLATE_BLACK = 4;
constexpr int32_t PLATE_SPOT = 5;

// The program folder with a trailing backslash, however long it is.
void GetProgramDir(std::string& folder);

// 0, or -1 when the folder could not be made: an existing folder gives 0; otherwise the
// parent is made first (recursively, its result not checked), then the folder itself.
int CreateDirectoryTree(std::string_view path);
// When the file does not exist, makes the folder part of its path (up to the last
// backslash); 0 or -1.
int CreateFileDirectory(std::string_view filePath);
// Makes the folder when it does not exist; 0 or -1.
int EnsureDirectory(std::string_view path);

// A length converted between units. The same unit returns the value untouched; to inches the
// value is returned unrounded; every other target is cut (toward zero) to four decimals.
double ConvertLength(double value, int fromUnit, int toUnit);

// The plate of a colour name (cut at its last '~', case ignored): C/Cyan 1, M/Magenta 2,
// Y/Yellow 3, K/Black 4, Pantone... 5, a name starting with a digit 0, any other 5.
// Returns 0.
int ColorNameToPlate(std::string_view name, int32_t& plate);

// Splits a separation file name of the form job + letter + "-" + page + "_" + number + "-" +
// separation + extension. Page, plate and second number start at 0; the job letter is
// written only when the name has the page part. Returns 0.
int ParseSeparationFileName(std::string_view fileName, std::string& jobName, int32_t& jobLetter,
                            int32_t& page, int32_t& plate, int32_t& secondNumber);

// One file found in a hot folder (or one queue entry being sorted).
struct PollCandidate {
    std::string name;   // the file name that is parsed and sorted on
    std::string path;   // the full path of the file
    int32_t mtime = 0;  // modification time
    std::string jobName;
    int32_t page = 0;
    int32_t plate = 0;
    int32_t jobLetter = 0;  // the character code before the page part
    int32_t secondNumber = 0;
};

// The queue sort mode: its low four bits select the order.
constexpr int32_t QUEUE_SORT_BY_NAME = 1;
constexpr int32_t QUEUE_SORT_BY_TIME = 2;
constexpr int32_t QUEUE_SORT_BY_JOB = 3;
void SetQueueSortMode(int32_t mode);
int32_t GetQueueSortMode();

// Negative, 0 or positive by the sort mode: by name (from the second character, case
// ignored), by time (then by name), by job (job name, page, job letter, second number,
// plate); any other mode: all equal.
int CompareQueueEntries(const PollCandidate& a, const PollCandidate& b);
// Sorts in the order of CompareQueueEntries, keeping the order of entries that compare equal.
void SortQueueEntries(std::vector<PollCandidate>& entries);

// The number after the last delimiter of a name without its extension ("page~12.tif", ".tif",
// '~' gives base "page" and 12). A name with no delimiter, or with anything but digits after
// it, is its own base with number 0; a name shorter than its extension has an empty base.
int32_t SplitNumberSuffix(std::string_view name, std::string& base, std::string_view extension,
                          char delimiter);

// A bitmap in memory: rows of packed pixels, most significant bit first, each row padded to
// a whole byte.
struct BitmapBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 1;  // 1, 2, 4, 8, 16, 24 or 32
    std::vector<uint8_t> bits;

    int64_t RowBytes() const { return (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8; }
};

// A new bitmap with width and height exchanged: sense 3 turns a quarter clockwise (source
// pixel (x, y) goes to (H - 1 - y, x)), sense 1 a quarter counter-clockwise ((x, y) goes to
// (y, W - 1 - x)); any other sense leaves it blank. Null when it cannot be made.
std::unique_ptr<BitmapBuffer> RotateBitmap(const BitmapBuffer& source, int sense);

// Frees a chain of std::malloc'ed nodes, each beginning with the pointer to the next one
// (cleared before the node is freed). Null does nothing. Returns 0.
int FreeLinkedList(void* first);

// The TIFF compression of the output server's Compression setting (section "Tovrane" of
// its profile, default "COMPRESS_ZIP").
int32_t GetCompressionCode();
