/*
 * Turns textual option names into the numbers the imaging code uses, by a linear search of small
 * constant tables. All three conversions go through Lookup, which compares with win::EqualNoCase
 * and falls back to a value given by the caller, so an unknown name is never reported as an error.
 * Nothing is kept between calls.
 */
#include "imaging/option_names.h"

#include <string_view>

#include "imaging/dither.h"
#include "platform/codepage.h"

namespace imaging {

namespace {

struct NamedValue {
    const char* name;
    int32_t value;
};

constexpr NamedValue kCompressions[] = {
    {"COMPRESS_NONE", 1}, {"COMPRESS_HUFFMAN", 2},      {"COMPRESS_G4", 4},
    {"COMPRESS_LZW", 5},  {"COMPRESS_PACKBITS", 32773}, {"COMPRESS_ZIP", 32946},
};
// The same value as COMPRESS_PACKBITS, so a name not in the table selects that compression.
constexpr int32_t kDefaultCompression = 32773;

constexpr NamedValue kDitherMethods[] = {
    {"DITHER_FS", DITHER_FS},
    {"DITHER_XEROX", DITHER_XEROX},
    {"DITHER_SPECIAL", DITHER_SPECIAL},
    {"DITHER_RANDOM", DITHER_RANDOM},
};

constexpr NamedValue kDitherFlags[] = {
    {"DITHER_FLAG_BIDIRECT", static_cast<int32_t>(DITHER_FLAG_BIDIRECT)},
    {"DITHER_FLAG_CMYK32", static_cast<int32_t>(DITHER_FLAG_CMYK32)},
    {"DITHER_FLAG_CMY_K", static_cast<int32_t>(DITHER_FLAG_CMY_K)},
};

template <size_t N>
int32_t Lookup(const NamedValue (&table)[N], std::string_view text, int32_t otherwise) {
    for (const NamedValue& entry : table) {
        if (win::EqualNoCase(text, entry.name))
            return entry.value;
    }
    return otherwise;
}

}  // namespace

int32_t CompressionFromName(std::string text) {
    return Lookup(kCompressions, text, kDefaultCompression);
}

int32_t DitherMethodFromName(std::string text) {
    return Lookup(kDitherMethods, text, DITHER_FS);
}

int32_t DitherFlagsFromNames(std::string text) {
    uint32_t flags = 0;
    size_t start = 0;
    // The text is cut at each comma or plus; "A,,B" gives A, an empty word that is skipped, and B.
    // An unknown word adds 0. After the last word start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(",+", start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view word(text.data() + start, end - start);
        if (!word.empty())
            flags += static_cast<uint32_t>(Lookup(kDitherFlags, word, 0));
        start = end + 1;
    }
    return static_cast<int32_t>(flags);
}

}  // namespace imaging
