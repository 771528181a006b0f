/*
 * Turns raw name and folder text into strings for use in paths. CleanName works in a fixed order:
 * backslash escapes, then either the UTF-8 conversion or the code 127 triplets, and illegal
 * characters last, so that those produced by decoding are replaced too. DecodeFolderSetting
 * decodes triplets only, as a path needs its separators and colon. ApplyJobExtRule is separate and
 * shortens a name in place at a dot.
 */
#include "plugins/names.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace plugins {

namespace {

constexpr char kSymbolIntroducer = 127;
constexpr size_t kMaxUtf8NameChars = 63;
constexpr size_t kMaxUtf8NameBytes = 127;

// Symbols count from 1 to 63 in the order digits, capitals, underscore, small letters, which
// leaves 0 for all other characters: 'A' gives 11.
int SymbolValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0' + 1;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 11;
    if (c == '_')
        return 37;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 38;
    return 0;
}

std::string DecodeOneSymbol(std::string_view triplet) {
    // Three base 64 digits, highest first; the caller must supply all three. The sum can reach
    // 262143, so the cast keeps its low 16 bits.
    const auto unit = static_cast<char16_t>(SymbolValue(triplet[0]) * 4096 +
                                            SymbolValue(triplet[1]) * 64 + SymbolValue(triplet[2]));
    if (unit == 0)
        return {};
    std::u16string wide(1, unit);
    std::string ansi = win::Utf16ToAnsi(wide);
    // A converted character never ends the name early.
    ansi.erase(std::remove(ansi.begin(), ansi.end(), '\0'), ansi.end());
    return ansi;
}

void ReplaceIllegal(std::string& s) {
    for (char& c : s)
        if (IsIllegalNameChar(c))
            c = '_';
}

}  // namespace

std::string FieldText(const char* field, size_t size) {
    if (!field)
        return {};
    return std::string(field, strnlen(field, size));
}

bool IsIllegalNameChar(char c) {
    // strchr also finds the terminator of its search string, so '\0' has to be excluded first.
    return c != '\0' && std::strchr("\\/:*?\"<>|", c) != nullptr;
}

std::string DecodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A plain slash is replaced here, but one written as \057 is decoded to '/' and left for
        // ReplaceIllegal.
        if (c == '/') {
            out += '_';
            continue;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break;  // a trailing backslash escapes nothing
        const char next = text[i + 1];
        if (next == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        int value = 0;
        size_t digits = 0;
        while (digits < 3 && i + 1 + digits < text.size()) {
            const char d = text[i + 1 + digits];
            // Stops before a digit that would pass 255: in \777 the first two give 63, and 63 * 8
            // + 7 = 511, so the third stays as text.
            if (d < '0' || d > '7' || value * 8 + (d - '0') > 255)
                break;
            value = value * 8 + (d - '0');
            ++digits;
        }
        i += digits;  // a backslash before anything else is dropped
        if (digits && value)
            out += static_cast<char>(value);
    }
    return out;
}

std::string DecodeSymbolTriplets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kSymbolIntroducer) {
            out += text[i];
            continue;
        }
        if (text.size() - i - 1 < 3)
            continue;  // incomplete: the code 127 goes, what follows stays
        out += DecodeOneSymbol(text.substr(i + 1, 3));
        i += 3;
    }
    return out;
}

std::string CleanName(std::string_view text, bool utf8) {
    std::string s =
        text.find('\\') != std::string_view::npos ? DecodeEscapes(text) : std::string(text);
    if (utf8) {
        std::u16string wide = win::AnsiToUtf16(s, win::CP_UTF8);
        // Counted in UTF-16 units, so a character needing a surrogate pair counts twice. The byte
        // limit applies separately, after conversion.
        if (wide.size() > kMaxUtf8NameChars)
            wide.resize(kMaxUtf8NameChars);
        s = win::Utf16ToAnsi(wide);
        s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
        if (s.size() > kMaxUtf8NameBytes)
            s.resize(kMaxUtf8NameBytes);
    } else {
        s = DecodeSymbolTriplets(s);
    }
    ReplaceIllegal(s);
    return s;
}

std::string DecodeFolderSetting(std::string_view text) {
    std::string s = DecodeSymbolTriplets(text);
    if (!s.empty() && (s.back() == '\\' || s.back() == '/'))
        s.pop_back();
    return s;
}

// Without keepJobExt the first dot ends the name: "a.b.ps" becomes "a". With it, just the last
// extension can go, and only if except lists it in either case: "a.b.ps" becomes "a.b" when "PS"
// is listed.
void ApplyJobExtRule(std::string& name, bool keepJobExt, const std::vector<std::string>& except) {
    if (!keepJobExt) {
        const size_t dot = name.find('.');
        if (dot != std::string::npos)
            name.resize(dot);
    } else {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            const std::string_view ext = std::string_view(name).substr(dot + 1);
            for (const std::string& e : except)
                if (win::EqualNoCase(ext, e)) {
                    // ext views the characters of name, so the loop ends as soon as name is
                    // shortened.
                    name.resize(dot);
                    break;
                }
        }
    }
}

}  // namespace plugins
