// The Win32 profile calls on INI files.
//
// Sections and keys match ignoring case; a key or section written again keeps the spelling
// already in the file, a new one the spelling given. Values are trimmed of blanks and of one
// pair of enclosing quotes. An integer read takes the leading decimal number, else the
// default. Writing no key deletes a section, writing no value deletes a key. Reads accept LF
// and CRLF; writes use CRLF. A file name without a folder lies in the Windows folder.
//
// Every call takes one lock of the process; a write also takes an advisory lock on the
// file across processes, reads the file anew under it and replaces it atomically, so that a
// value written by another process meanwhile is not lost and no reader sees half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// The largest profile file that is read: a larger one reads as empty and is not written. The
// platform settings file has the same bound (a larger one counts as missing).
constexpr int64_t kMaxIniFileBytes = int64_t{64} << 20;

// Win32 shapes. Buffers are filled as Windows fills them: a value is cut to size - 1
// characters; a list (null section or key) is a sequence of zero-terminated names ended by
// one more zero and returns size - 2 when cut.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file);
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* file);
// "key=value" lines of a section, each zero-terminated, then one more zero.
uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* file);
uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* file);
// Non-zero on success.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file);
// Replaces a section's lines with `data` ("key=value" zero-terminated strings, then a zero);
// a null `data` deletes the section.
int WritePrivateProfileSection(const char* section, const char* data, const char* file);

// The Windows profile "win.ini" of the Windows folder.
uint32_t GetProfileString(const char* section, const char* key, const char* defaultValue,
                          char* buffer, uint32_t size);
int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue);
int WriteProfileString(const char* section, const char* key, const char* value);

// std::string forms of the same calls.
std::string ProfileGetString(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view defaultValue = "");
int32_t ProfileGetInt(std::string_view file, std::string_view section, std::string_view key,
                      int32_t defaultValue);
bool ProfileWriteString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value);
bool ProfileWriteInt(std::string_view file, std::string_view section, std::string_view key,
                     int32_t value);
bool ProfileDeleteKey(std::string_view file, std::string_view section, std::string_view key);
bool ProfileDeleteSection(std::string_view file, std::string_view section);
std::vector<std::string> ProfileSectionNames(std::string_view file);
// The key names of a section in file order.
std::vector<std::string> ProfileKeyNames(std::string_view file, std::string_view section);
// The "key=value" lines of a section in file order.
std::vector<std::string> ProfileSectionLines(std::string_view file, std::string_view section);

// The program's own profile (MFC's application profile): "<name>.ini" in the Windows folder,
// where the program sets the name once at start-up. The file path may also be set directly.
void SetAppProfileName(std::string_view programName);
void SetAppProfilePath(std::string_view path);
std::string GetAppProfilePath();
std::string AppGetProfileString(std::string_view section, std::string_view key,
                                std::string_view defaultValue = "");
int32_t AppGetProfileInt(std::string_view section, std::string_view key, int32_t defaultValue);
bool AppWriteProfileString(std::string_view section, std::string_view key, std::string_view value);
bool AppWriteProfileInt(std::string_view section, std::string_view key, int32_t value);

// The path a profile file name stands for (a bare name lies in the Windows folder).
std::string ProfileFilePath(std::string_view file);

}  // namespace win
