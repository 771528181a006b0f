// Cleaning of the names a RIP sends (job names, spot colour names) into names that are safe
// as file and folder names, and decoding of folder settings.
//
// A name may carry PostScript escapes (a doubled backslash, a backslash and up to three octal
// digits) and characters encoded as the code 127 followed by three symbols (each of "0"-"9",
// "A"-"Z", "_", "a"-"z" worth 1 to 63, anything else 0) that give a UTF-16 code unit
// first x 4096 + second x 64 + third.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plugins {

// The text of a fixed-size character field of a host record: up to its first zero, never
// more than `size` characters.
std::string FieldText(const char* field, size_t size);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}

// Whether `c` is one of the nine characters a Windows file name cannot hold.
bool IsIllegalNameChar(char c);

// Escapes decoded: a backslash before a backslash gives one backslash; a backslash and up to
// three octal digits (0-7, the value kept at most 255) give that character (a zero value
// gives nothing); a backslash before anything else, or at the end, is dropped; '/' becomes
// '_'.
std::string DecodeEscapes(std::string_view text);

// The code-127 triplets decoded into the code page's characters; a code 127 with fewer than
// three characters after it is dropped.
std::string DecodeSymbolTriplets(std::string_view text);

// The cleaning of job names and spot colour names: escapes decoded when the text holds a
// backslash; then, with `utf8`, the text converted from UTF-8 into the code page (at most 63
// characters); else the code-127 triplets decoded; finally each of the nine illegal
// characters becomes '_' (also where a decoded character is one of them).
std::string CleanName(std::string_view text, bool utf8);

// A folder setting decoded (code-127 triplets only) with one trailing '\' or '/' removed.
std::string DecodeFolderSetting(std::string_view text);

// The extension rule of job names: without `keepJobExt` the name ends before its first '.';
// with it, the last extension goes only when it is one of `except` (compared without regard
// to case).
void ApplyJobExtRule(std::string& name, bool keepJobExt, const std::vector<std::string>& except);

}  // namespace plugins
