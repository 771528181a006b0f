/*
 * Converts text between the platform's ANSI code page, UTF-8, UTF-16 and UTF-32, and folds and
 * compares ANSI text without regard to case. Conversions that change the text go through UTF-32:
 * Decode or FromUtf16 produces code points, and Encode or ToUtf16 writes the target form. CP_ACP
 * is resolved through the platform settings at each call, so the active code page is not cached
 * here. Case folding works on bytes through tables that are built once per code page and then only
 * read.
 */
#include "platform/codepage.h"

#include <algorithm>

#include "platform/settings.h"
#include "platform/win_error.h"

namespace win {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls, as Windows
// converts them.
constexpr char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only CP_ACP is replaced. Any other number passes through as it is, and the byte conversions
// below treat one that is neither Latin-1 nor UTF-8 as Windows-1252.
uint32_t Resolve(uint32_t codePage) {
    if (codePage == CP_ACP)
        return GetACP();
    return codePage;
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F, so just that range needs the table: byte
// 0x80 gives entry 0, U+20AC, while 0xE9 stays U+00E9.
char32_t ByteToUnicode(unsigned char b, uint32_t cp) {
    if (b < 0x80 || cp == CP_LATIN1)
        return b;
    if (b < 0xA0)
        return k1252High[b - 0x80];
    return b;
}

// -1 when the code page has no byte for the character.
int UnicodeToByte(char32_t c, uint32_t cp) {
    if (c < 0x80)
        return static_cast<int>(c);
    if (cp == CP_LATIN1)
        return c < 0x100 ? static_cast<int>(c) : -1;
    if (c >= 0xA0 && c < 0x100)
        return static_cast<int>(c);
    // What is left can only be one of the 32 table characters, and its index gives the byte back:
    // U+0178 is entry 31, so it becomes 0x80 + 31 = 0x9F.
    for (int i = 0; i < 32; ++i)
        if (k1252High[i] == c)
            return 0x80 + i;
    return -1;
}

// The lead byte tells the length and each following byte carries six bits. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 character at `i`; a malformed byte decodes as U+FFFD on its own.
char32_t NextUtf8(std::string_view s, size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    size_t extra = b >= 0xF8 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A stray continuation byte, a lead byte of 0xF8 or above, or a sequence cut off by the end of
    // the text uses up one byte. The index therefore always moves on and Decode's loop ends.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes.
    char32_t c = b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            // Step over the lead byte only, so that the byte that broke the sequence is decoded by
            // itself: C3 41 gives U+FFFD and then 'A'.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return c;
}

std::u32string Decode(std::string_view text, uint32_t cp) {
    std::u32string out;
    out.reserve(text.size());
    if (cp == CP_UTF8) {
        for (size_t i = 0; i < text.size();)
            out.push_back(NextUtf8(text, i));
    } else {
        for (char ch : text)
            out.push_back(ByteToUnicode(static_cast<unsigned char>(ch), cp));
    }
    return out;
}

// The default character and the flag matter only for single-byte code pages, as UTF-8 output never
// needs a substitute. The flag is set but never cleared here, so the caller must start it at
// false.
std::string Encode(std::u32string_view text, uint32_t cp, char defaultChar, bool* usedDefault) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (cp == CP_UTF8) {
            AppendUtf8(out, c);
            continue;
        }
        int b = UnicodeToByte(c, cp);
        if (b < 0) {
            out.push_back(defaultChar);
            if (usedDefault)
                *usedDefault = true;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::u32string FromUtf16(std::u16string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate joins with the next unit only if that is a low one: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600. An unpaired surrogate is passed on as a value of its
        // own.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

std::u16string ToUtf16(std::u32string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

// A configured code page other than Latin-1 or UTF-8 counts as Windows-1252, so callers get one of
// three values.
uint32_t GetACP() {
    uint32_t cp = GetPlatformSettings()->codePage;
    return (cp == CP_LATIN1 || cp == CP_UTF8) ? cp : CP_1252;
}

std::string AnsiToUtf8(std::string_view text, uint32_t codePage) {
    uint32_t cp = Resolve(codePage);
    if (cp == CP_UTF8)
        return std::string(text);
    // Bytes below 0x80 mean the same in each code page handled here, so pure ASCII text is copied
    // without decoding.
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return std::string(text);
    return Encode(Decode(text, cp), CP_UTF8, '?', nullptr);
}

std::string Utf8ToAnsi(std::string_view text, uint32_t codePage) {
    uint32_t cp = Resolve(codePage);
    if (cp == CP_UTF8)
        return std::string(text);
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return std::string(text);
    // A character without a byte in the code page becomes '?' and the caller is not told, so the
    // result may not convert back to the same text.
    return Encode(Decode(text, CP_UTF8), cp, '?', nullptr);
}

std::u16string AnsiToUtf16(std::string_view text, uint32_t codePage) {
    return ToUtf16(Decode(text, Resolve(codePage)));
}

std::u32string AnsiToUtf32(std::string_view text, uint32_t codePage) {
    return Decode(text, Resolve(codePage));
}

std::string Utf16ToAnsi(std::u16string_view text, uint32_t codePage) {
    return Encode(FromUtf16(text), Resolve(codePage), '?', nullptr);
}

int MultiByteToWideChar(uint32_t codePage, uint32_t /*flags*/, const char* src, int srcLen,
                        char16_t* dst, int dstLen) {
    if (!src || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With a negative length the terminating null is part of the input, so it is converted and
    // counted: "ab" returns 3. With an explicit length no terminator is added.
    std::string_view in = srcLen < 0
                              ? std::string_view(src, std::char_traits<char>::length(src) + 1)
                              : std::string_view(src, static_cast<size_t>(srcLen));
    std::u16string out = AnsiToUtf16(in, codePage);
    // A zero length asks for the size needed, in char16_t units, and the destination is not looked
    // at. The text is converted in full either way, so the answer is exact.
    if (dstLen == 0)
        return static_cast<int>(out.size());
    if (!dst || out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), dst);
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(uint32_t codePage, uint32_t /*flags*/, const char16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, int* usedDefault) {
    if (!src || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (srcLen < 0) {
        while (src[n])
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcLen);
    }
    bool used = false;
    std::string out = Encode(FromUtf16(std::u16string_view(src, n)), Resolve(codePage),
                             defaultChar ? *defaultChar : '?', &used);
    // The flag is stored before the size checks, so a size query or a call with too small a buffer
    // reports substitutions too.
    if (usedDefault)
        *usedDefault = used ? 1 : 0;
    if (dstLen == 0)
        return static_cast<int>(out.size());
    if (!dst || out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), dst);
    return static_cast<int>(out.size());
}

namespace {

// The case rules of a code page as two byte tables.
struct CaseMap {
    unsigned char upper[256];
    unsigned char lower[256];
};

// Both tables start as the identity, so a byte without a partner maps to itself. Each pair then
// fills one entry in each table.
CaseMap BuildCaseMap(uint32_t cp) {
    CaseMap m;
    for (int c = 0; c < 256; ++c)
        m.upper[c] = m.lower[c] = static_cast<unsigned char>(c);
    auto pair = [&m](int up, int low) {
        m.upper[low] = static_cast<unsigned char>(up);
        m.lower[up] = static_cast<unsigned char>(low);
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        pair(c, c + 32);
    if (cp == CP_UTF8)
        return m;  // bytes of multi-byte characters are left alone
    // Upper and lower case lie 32 apart here as in ASCII. 0xD7 is the multiplication sign and 0xF7
    // the division sign, which are not a case pair.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            pair(c, c + 32);
    // These letters lie in the 0x80..0x9F range that Latin-1 leaves to control codes. 0xFF has its
    // capital at 0x9F here, while in Latin-1 it has none and stays unchanged.
    if (cp == CP_1252) {
        pair(0x8A, 0x9A);
        pair(0x8C, 0x9C);
        pair(0x8E, 0x9E);
        pair(0x9F, 0xFF);
    }
    return m;
}

// The static tables are built on the first call, which C++ makes thread-safe, and live until the
// program ends, so callers may hold the reference.
const CaseMap& CaseMapOf(uint32_t cp) {
    static const CaseMap m1252 = BuildCaseMap(CP_1252);
    static const CaseMap mLatin1 = BuildCaseMap(CP_LATIN1);
    static const CaseMap mUtf8 = BuildCaseMap(CP_UTF8);
    return cp == CP_UTF8 ? mUtf8 : cp == CP_LATIN1 ? mLatin1 : m1252;
}

const CaseMap& ActiveCaseMap() {
    return CaseMapOf(GetACP());
}

}  // namespace

char AnsiToUpper(char ch) {
    return static_cast<char>(ActiveCaseMap().upper[static_cast<unsigned char>(ch)]);
}

char AnsiToLower(char ch) {
    return static_cast<char>(ActiveCaseMap().lower[static_cast<unsigned char>(ch)]);
}

std::string AnsiUpper(std::string_view s) {
    // The map is fetched once, so the whole string is folded by one code page even if the setting
    // changes meanwhile.
    const CaseMap& m = ActiveCaseMap();
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(m.upper[static_cast<unsigned char>(c)]);
    return out;
}

std::string AnsiLower(std::string_view s) {
    const CaseMap& m = ActiveCaseMap();
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(m.lower[static_cast<unsigned char>(c)]);
    return out;
}

// The order is that of the lower-case byte values, not of a language: '_' (0x5F) sorts before 'a'
// (0x61). If one text begins the other, the shorter comes first, so "ab" against "ABC" gives -1.
int CompareNoCase(std::string_view a, std::string_view b) {
    const CaseMap& m = ActiveCaseMap();
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = m.lower[static_cast<unsigned char>(a[i])];
        unsigned char y = m.lower[static_cast<unsigned char>(b[i])];
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && CompareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace win
