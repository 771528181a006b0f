/*
 * Provides helpers for folder creation, length conversion, separation file names, queue ordering,
 * number suffixes and bitmap rotation. The name parser splits a file name into job, page and plate
 * and relies on ColorNameToPlate to tell a color from a number. The queue sort works through
 * CompareQueueEntries, which reads the sort mode afresh at each comparison. That mode is the one
 * value kept between calls, and it is atomic.
 */
#include "imaging/shared_helpers.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/option_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/program.h"

namespace {

std::atomic<int32_t> g_queueSortMode{0};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number as "%d" does (leading blanks, a sign, digits), saturating at the
// int32 range; false when no digit follows.
bool ReadInt(std::string_view& s, int32_t& out) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= s.size() || !IsDigit(s[i]))
        return false;
    int64_t v = 0;
    // Capping at each digit keeps v * 10 within 64 bits however long the number is. The cap is one
    // above INT32_MAX so that "-2147483648" comes out exactly, while the same digits without a
    // sign are clamped to 2147483647 below.
    for (; i < s.size() && IsDigit(s[i]); ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{INT32_MAX} + 1);
    if (negative)
        v = -v;
    out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    // The view moves past the number only on success; ParseSeparationFileName then looks at the
    // character that follows.
    s.remove_prefix(i);
    return true;
}

int Sign(int64_t d) {
    return (d > 0) - (d < 0);
}

// A folder path without trailing separators, a drive root keeping its backslash.
std::string WithoutTrailingSeparators(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && p[p.size() - 2] != ':')
        p.pop_back();
    return p;
}

}  // namespace

void GetProgramDir(std::string& folder) {
    folder = win::GetProgramDir();
}

// Makes missing parents first by calling itself on the part before the last separator, which is
// shorter each time, so it ends. C:\a\b makes C:\a, then C:\a\b. An empty path or a failed
// creation gives -1.
int CreateDirectoryTree(std::string_view path) {
    std::string p = WithoutTrailingSeparators(path);
    if (p.empty())
        return -1;
    if (win::DirectoryExists(p))
        return 0;
    size_t cut = p.find_last_of("\\/");
    // The parent's result is ignored because the climb can end at a bare drive such as C:, and the
    // creation below decides anyway.
    if (cut != std::string::npos && cut > 0)
        CreateDirectoryTree(std::string_view(p).substr(0, cut));
    return win::CreateDirectory(p) ? 0 : -1;
}

int CreateFileDirectory(std::string_view filePath) {
    if (win::FileExists(filePath))
        return 0;
    size_t cut = filePath.find_last_of("\\/");
    return CreateDirectoryTree(cut == std::string_view::npos ? std::string_view()
                                                             : filePath.substr(0, cut));
}

int EnsureDirectory(std::string_view path) {
    if (win::DirectoryExists(path))
        return 0;
    return CreateDirectoryTree(path) == 0 ? 0 : -1;
}

// Converts by way of inches; a unit that a switch doesn't list counts as inches. Equal units and
// results in UNIT_INCH come back uncut, others are cut to four decimals: 10 mm is 28.34645...
// points and gives 28.3464.
double ConvertLength(double value, int fromUnit, int toUnit) {
    if (fromUnit == toUnit)
        return value;
    double inches = value;
    switch (fromUnit) {
        case UNIT_MM:
            inches = value / 25.4;
            break;
        case UNIT_CM:
            inches = value / 2.54;
            break;
        case UNIT_POINT:
            inches = value / 72.0;
            break;
        default:
            break;
    }
    double result = inches;
    switch (toUnit) {
        case UNIT_INCH:
            return inches;
        case UNIT_MM:
            result = inches * 25.4;
            break;
        case UNIT_CM:
            result = inches * 2.54;
            break;
        case UNIT_POINT:
            result = inches * 72.0;
            break;
        default:
            break;
    }
    if (!std::isfinite(result))
        return result;
    // Cut to four decimals toward zero; the nudge of a few units in the last place keeps a
    // value that is whole in decimal (10 mm computed as 9.999999999999998) from losing its
    // last digit.
    double scaled = result * 10000.0;
    scaled = std::trunc(scaled + std::copysign(std::fabs(scaled) * 4 * DBL_EPSILON, scaled));
    return scaled / 10000.0;
}

// Text from the last '~' on is dropped, so Cyan~2 is cyan. A leading digit gives PLATE_NONE, which
// tells ParseSeparationFileName that it holds a number and not a color. Other unknown names, also
// an empty one, count as spot colors.
int ColorNameToPlate(std::string_view name, int32_t& plate) {
    size_t tilde = name.rfind('~');
    if (tilde != std::string_view::npos)
        name = name.substr(0, tilde);
    if (win::EqualNoCase(name, "C") || win::EqualNoCase(name, "Cyan"))
        plate = PLATE_CYAN;
    else if (win::EqualNoCase(name, "M") || win::EqualNoCase(name, "Magenta"))
        plate = PLATE_MAGENTA;
    else if (win::EqualNoCase(name, "Y") || win::EqualNoCase(name, "Yellow"))
        plate = PLATE_YELLOW;
    else if (win::EqualNoCase(name, "K") || win::EqualNoCase(name, "Black"))
        plate = PLATE_BLACK;
    else if (win::StartsWithNoCase(name, "Pantone"))
        plate = PLATE_SPOT;
    else if (!name.empty() && IsDigit(name.front()))
        plate = PLATE_NONE;
    else
        plate = PLATE_SPOT;
    return 0;
}

// Works from the right: extension, color, page with an optional second number, and the job letter
// as the last character before the page dash. JobA-12_3-Cyan.tif gives PLATE_CYAN, page 12, second
// number 3, letter 65 ('A') and job name Job.
int ParseSeparationFileName(std::string_view fileName, std::string& jobName, int32_t& jobLetter,
                            int32_t& page, int32_t& plate, int32_t& secondNumber) {
    page = plate = secondNumber = 0;
    std::string_view working = fileName;
    std::string_view job = fileName;
    size_t dot = working.rfind('.');
    if (dot != std::string_view::npos)
        working = working.substr(0, dot);
    size_t dash = working.rfind('-');
    if (dash != std::string_view::npos) {
        job = Trim(working.substr(0, dash));
        ColorNameToPlate(working.substr(dash + 1), plate);
        // The last dash led to a number, so the job takes it back for the page search: JobA-12.tif
        // goes on as JobA-12 and gives page 12.
        if (plate == PLATE_NONE)
            job = working;
    }
    size_t pageDash = job.rfind('-');
    if (pageDash != std::string_view::npos && pageDash > 0) {
        std::string_view numbers = job.substr(pageDash + 1);
        if (ReadInt(numbers, page) && !numbers.empty() && numbers.front() == '_') {
            numbers.remove_prefix(1);
            ReadInt(numbers, secondNumber);
        }
        std::string_view head = Trim(job.substr(0, pageDash));
        if (!head.empty()) {
            jobLetter = static_cast<unsigned char>(head.back());
            head.remove_suffix(1);
        }
        job = head;
    }
    jobName.assign(job);
    return 0;
}

void SetQueueSortMode(int32_t mode) {
    g_queueSortMode.store(mode);
}

int32_t GetQueueSortMode() {
    return g_queueSortMode.load();
}

// The low four bits of the mode choose the order and higher bits are ignored. Under a mode not
// listed here, all entries compare equal.
int CompareQueueEntries(const PollCandidate& a, const PollCandidate& b) {
    auto byName = [&] {
        std::string_view x = a.name, y = b.name;
        // Names count from their second character, so a5 equals b5; the min keeps substr from
        // throwing on an empty name.
        return win::CompareNoCase(x.substr(std::min<size_t>(1, x.size())),
                                  y.substr(std::min<size_t>(1, y.size())));
    };
    switch (GetQueueSortMode() & 0xF) {
        case QUEUE_SORT_BY_NAME:
            return byName();
        case QUEUE_SORT_BY_TIME:
            if (a.mtime != b.mtime)
                return Sign(int64_t{a.mtime} - b.mtime);
            return byName();
        case QUEUE_SORT_BY_JOB: {
            int c = win::CompareNoCase(a.jobName, b.jobName);
            if (c != 0)
                return c;
            // The list order is the precedence: a field decides only when those before it are
            // equal.
            for (auto field : {&PollCandidate::page, &PollCandidate::jobLetter,
                               &PollCandidate::secondNumber, &PollCandidate::plate}) {
                if (a.*field != b.*field)
                    return Sign(int64_t{a.*field} - b.*field);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// Stable, so entries that compare equal keep their incoming order, and an unlisted mode leaves the
// list as it was.
void SortQueueEntries(std::vector<PollCandidate>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PollCandidate& a, const PollCandidate& b) {
                         return CompareQueueEntries(a, b) < 0;
                     });
}

// Cuts off as many characters as extension has, without comparing them, then splits at the last
// delimiter: with '_' and .tif, scan_012.tif gives scan and 12. A result of 0 can mean no suffix
// or a suffix of zero.
int32_t SplitNumberSuffix(std::string_view name, std::string& base, std::string_view extension,
                          char delimiter) {
    std::string_view copy = name.substr(0, name.size() - std::min(name.size(), extension.size()));
    copy = copy.substr(0, std::min<size_t>(copy.size(), 259));
    size_t at = copy.rfind(delimiter);
    if (at == std::string_view::npos) {
        base.assign(copy);
        return 0;
    }
    std::string_view digits = copy.substr(at + 1);
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) {
        base.assign(copy);
        return 0;
    }
    int64_t number = 0;
    for (char c : digits)
        number = std::min<int64_t>(number * 10 + (c - '0'), INT32_MAX);
    base.assign(copy.substr(0, at));
    return static_cast<int32_t>(number);
}

namespace {

// Packed pixels fill a byte from its high bits: at 2 bits, x = 1 starts at bit 2 and is shifted
// down by 8 - 2 - 2 = 4. The caller must keep x and y in range.
uint32_t GetPixel(const BitmapBuffer& b, int64_t rowBytes, int32_t x, int32_t y) {
    const uint8_t* row = b.bits.data() + y * rowBytes;
    int bpp = b.bitsPerPixel;
    if (bpp < 8) {
        int64_t bit = static_cast<int64_t>(x) * bpp;
        int shift = 8 - bpp - static_cast<int>(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << bpp) - 1);
    }
    const uint8_t* p = row + static_cast<int64_t>(x) * (bpp / 8);
    uint32_t v = 0;
    for (int i = 0; i < bpp / 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void SetPixel(BitmapBuffer& b, int64_t rowBytes, int32_t x, int32_t y, uint32_t v) {
    uint8_t* row = b.bits.data() + y * rowBytes;
    int bpp = b.bitsPerPixel;
    if (bpp < 8) {
        int64_t bit = static_cast<int64_t>(x) * bpp;
        int shift = 8 - bpp - static_cast<int>(bit & 7);
        uint8_t mask = static_cast<uint8_t>(((1u << bpp) - 1) << shift);
        row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | ((v << shift) & mask));
        return;
    }
    uint8_t* p = row + static_cast<int64_t>(x) * (bpp / 8);
    // Runs from the last byte back, the reverse of GetPixel, so a copied pixel keeps its byte
    // order.
    for (int i = bpp / 8 - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

}  // namespace

// With row 0 on top, sense 3 turns clockwise and sense 1 counterclockwise: in a 3 by 2 source,
// pixel (2, 0) goes to (1, 2) or to (0, 0). Other senses return a zero-filled bitmap of the
// swapped size. Unsupported depths, negative sizes and too little pixel data give null.
std::unique_ptr<BitmapBuffer> RotateBitmap(const BitmapBuffer& source, int sense) {
    const int bpp = source.bitsPerPixel;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    if (source.width < 0 || source.height < 0)
        return nullptr;
    const int64_t srcRowBytes = source.RowBytes();
    if (static_cast<uint64_t>(srcRowBytes) * static_cast<uint64_t>(source.height) >
        source.bits.size())
        return nullptr;
    std::unique_ptr<BitmapBuffer> out(new (std::nothrow) BitmapBuffer);
    if (!out)
        return nullptr;
    out->width = source.height;
    out->height = source.width;
    out->bitsPerPixel = bpp;
    const int64_t outRowBytes = out->RowBytes();
    try {
        out->bits.assign(static_cast<size_t>(outRowBytes) * static_cast<size_t>(out->height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const int32_t w = source.width, h = source.height;
    if (sense != 1 && sense != 3)
        return out;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v = GetPixel(source, srcRowBytes, x, y);
            if (sense == 3)
                SetPixel(*out, outRowBytes, h - 1 - y, x, v);
            else
                SetPixel(*out, outRowBytes, y, w - 1 - x, v);
        }
    }
    return out;
}

// Each node must come from malloc and begin with the pointer to the next one. That link is read
// before the node is freed, and a null list is accepted.
int FreeLinkedList(void* first) {
    while (first) {
        void* next;
        std::memcpy(&next, first, sizeof next);
        void* cleared = nullptr;
        std::memcpy(first, &cleared, sizeof cleared);
        std::free(first);
        first = next;
    }
    return 0;
}

int32_t GetCompressionCode() {
    return CompressionFromName(win::AppGetProfileString("Tovrane", "Compression", "COMPRESS_ZIP"));
}
