// The 8-bit code page of the system's text and its conversions.
//
// Text inside the system stays 8-bit, exactly as files hold it. File names on disk, the
// window toolkit and fonts use UTF-8; these conversions go through the code page set in
// the platform settings ([Machine] CodePage: 1252 by default, 28591 Latin-1, 65001 UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_1252 = 1252;
constexpr uint32_t CP_LATIN1 = 28591;
constexpr uint32_t CP_UTF8 = 65001;

// The active code page (resolved: never CP_ACP).
uint32_t GetACP();

std::string AnsiToUtf8(std::string_view text, uint32_t codePage = CP_ACP);
// Characters the code page cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view text, uint32_t codePage = CP_ACP);
std::u16string AnsiToUtf16(std::string_view text, uint32_t codePage = CP_ACP);
// The characters as code points (fonts look their glyphs up by them).
std::u32string AnsiToUtf32(std::string_view text, uint32_t codePage = CP_ACP);
std::string Utf16ToAnsi(std::u16string_view text, uint32_t codePage = CP_ACP);

// Win32-shaped conversions. Each returns the number of units written (or, with an output
// size of 0, needed), 0 on failure (ERROR_INSUFFICIENT_BUFFER when the output is too small).
// A source length of -1 means a zero-terminated source whose terminator is converted too.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen);
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, int* usedDefault);

// Case rules of the code page, as Windows applies them to names.
char AnsiToUpper(char c);
char AnsiToLower(char c);
std::string AnsiUpper(std::string_view s);
std::string AnsiLower(std::string_view s);
// <0, 0, >0 like strcmp, ignoring case: both sides folded to lower case by the code page's
// rules, as _stricmp does, so '_' and "[\]^`" sort before the letters.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return CompareNoCase(a, b) == 0;
}
// True when `s` begins with `prefix`, ignoring case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

}  // namespace win
