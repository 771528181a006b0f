/*
 * Answers Windows questions about the computer name, drives and network shares from the platform
 * settings instead of asking the system. Each query takes the settings once and works from that
 * one result. Drive and share results follow the Windows buffer conventions: text goes into the
 * caller's buffer, with the needed size reported when it is too small, while share records come in
 * a block allocated here that the caller must release with NetApiBufferFree.
 */
#include "platform/machine.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/codepage.h"
#include "platform/settings.h"
#include "platform/win_error.h"

namespace win {

// `*size` is the capacity on entry. For "SRV01" a short or null buffer sets it to 6, counting the
// terminator, while success sets it to 5, without it.
bool GetComputerName(char* buffer, uint32_t* size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string name = GetPlatformSettings()->computerName;
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<uint32_t>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<uint32_t>(name.size());
    return true;
}

std::string ComputerName() {
    return GetPlatformSettings()->computerName;
}

namespace {

std::vector<char> DriveLetters(const PlatformSettings& s) {
    std::vector<char> letters;
    // C is listed even when the settings do not mention it. Walking the alphabet gives sorted
    // letters and lists one only once if it is both a drive and a connection.
    for (char l = 'A'; l <= 'Z'; ++l)
        if (l == 'C' || s.drives.count(l) || s.connections.count(l))
            letters.push_back(l);
    return letters;
}

// Accepts "c:", "c:\" and "c:/" but not a longer path such as "c:\dir". `letter` may be changed
// even when the answer is false, so it counts only on success.
bool ParseDrive(const char* name, char& letter) {
    if (!name || !name[0] || name[1] != ':')
        return false;
    letter = AnsiToUpper(name[0]);
    // The tests run left to right, so the fourth character is read only when the third is a
    // separator, never past the terminator.
    return letter >= 'A' && letter <= 'Z' &&
           (name[2] == 0 || (name[2] == '\\' && name[3] == 0) || (name[2] == '/' && name[3] == 0));
}

// Server part of "\\server" or "server"; this computer for null or empty.
const std::vector<ShareEntry>* SharesOf(const char16_t* server, const PlatformSettings& s) {
    std::string name = server ? Utf16ToAnsi(server) : std::string();
    while (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        name.erase(0, 1);
    if (name.empty() || EqualNoCase(name, s.computerName) || EqualNoCase(name, "localhost") ||
        name == ".")
        return &s.localShares;
    // The name is looked up in upper case, so the keys of `remoteShares` must be upper case to be
    // found. Null means an unknown server, which differs from a known one with an empty list. The
    // result points into `s` and must not outlive it.
    auto it = s.remoteShares.find(AnsiUpper(name));
    return it == s.remoteShares.end() ? nullptr : &it->second;
}

// One allocation holding the records followed by their strings, freed by NetApiBufferFree.
template <class Record>
uint8_t* PackShares(const std::vector<const ShareEntry*>& shares,
                    void (*fill)(Record&, char16_t*, char16_t*)) {
    // The converted strings are kept because the same text is first measured and then copied.
    std::vector<std::u16string> names, paths;
    size_t bytes = sizeof(Record) * shares.size();
    for (const ShareEntry* e : shares) {
        names.push_back(AnsiToUtf16(e->name));
        paths.push_back(AnsiToUtf16(e->path));
        // Each string needs room for its terminator. "DATA" with "C:\Data" takes 5 + 8 = 13 units,
        // or 26 bytes, besides the record.
        bytes += (names.back().size() + 1 + paths.back().size() + 1) * sizeof(char16_t);
    }
    // An empty list still allocates one byte, so null can only mean that memory ran out.
    auto* buf = static_cast<uint8_t*>(std::calloc(1, bytes ? bytes : 1));
    if (!buf)
        return nullptr;
    auto* recs = reinterpret_cast<Record*>(buf);
    // The strings start right behind the last record, and `text` moves past each terminator as
    // they are copied. Keeping the records first leaves them aligned at the start of the block.
    auto* text = reinterpret_cast<char16_t*>(buf + sizeof(Record) * shares.size());
    for (size_t i = 0; i < shares.size(); ++i) {
        char16_t* name = text;
        std::memcpy(text, names[i].c_str(), (names[i].size() + 1) * sizeof(char16_t));
        text += names[i].size() + 1;
        char16_t* path = text;
        std::memcpy(text, paths[i].c_str(), (paths[i].size() + 1) * sizeof(char16_t));
        text += paths[i].size() + 1;
        new (&recs[i]) Record{};
        // `fill` gets pointers into this same block, so the records depend on neither the settings
        // nor the local strings.
        fill(recs[i], name, path);
    }
    return buf;
}

}  // namespace

uint32_t GetLogicalDriveStrings(uint32_t size, char* buffer) {
    auto s = GetPlatformSettings();
    std::string all;
    for (char l : DriveLetters(*s)) {
        all += l;
        all += ":\\";
        all += '\0';
    }
    // With drives C and D the list is 8 bytes and needs 9 with the closing zero. Success returns
    // 8, and a short buffer returns 9 with nothing written, so a result above `size` means try
    // again.
    if (!buffer || size < all.size() + 1)
        return static_cast<uint32_t>(all.size() + 1);
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = 0;
    return static_cast<uint32_t>(all.size());
}

uint32_t GetDriveType(const char* root) {
    if (!root)
        return DRIVE_UNKNOWN;
    if ((root[0] == '\\' || root[0] == '/') && (root[1] == '\\' || root[1] == '/'))
        return DRIVE_REMOTE;
    char letter = 0;
    if (!ParseDrive(root, letter))
        return DRIVE_NO_ROOT_DIR;
    auto s = GetPlatformSettings();
    auto t = s->driveTypes.find(letter);
    // A configured type wins over the guesses below, unless it is DRIVE_UNKNOWN. After that a
    // letter that is both a drive and a connection counts as fixed, because drives are tested
    // first.
    if (t != s->driveTypes.end() && t->second != DRIVE_UNKNOWN)
        return t->second;
    if (letter == 'C' || s->drives.count(letter))
        return DRIVE_FIXED;
    if (s->connections.count(letter))
        return DRIVE_REMOTE;
    return DRIVE_NO_ROOT_DIR;
}

// Returns its error code directly and does not set the last error. A malformed drive name or a
// null `length` is reported before the connection is looked up.
uint32_t WNetGetConnection(const char* localName, char* remoteName, uint32_t* length) {
    char letter = 0;
    if (!ParseDrive(localName, letter) || !length)
        return ERROR_BAD_DEVICE;
    auto s = GetPlatformSettings();
    auto c = s->connections.find(letter);
    if (c == s->connections.end())
        return ERROR_NOT_CONNECTED;
    // "\\srv\data" has 10 characters and so needs 11. On success `*length` keeps the value the
    // caller passed.
    if (!remoteName || *length < c->second.size() + 1) {
        *length = static_cast<uint32_t>(c->second.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(remoteName, c->second.c_str(), c->second.size() + 1);
    return NO_ERROR;
}

uint32_t NetShareGetInfo(const char16_t* server, const char16_t* share, uint32_t level,
                         uint8_t** buffer) {
    if (!buffer || !share)
        return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    // The level selects the record layout, and only the one matching SHARE_INFO_2 is built here.
    // `*buffer` is already null, so after this or a later error the caller can still pass it to
    // NetApiBufferFree.
    if (level != 2)
        return ERROR_INVALID_LEVEL;
    auto s = GetPlatformSettings();
    const auto* shares = SharesOf(server, *s);
    if (!shares)
        return ERROR_BAD_NETPATH;
    std::string wanted = Utf16ToAnsi(share);
    // Names match without regard to case, and the first match is the one returned.
    for (const ShareEntry& e : *shares) {
        if (!EqualNoCase(e.name, wanted))
            continue;
        *buffer = PackShares<SHARE_INFO_2>({&e}, [](SHARE_INFO_2& r, char16_t* n, char16_t* p) {
            r.shi2_netname = n;
            r.shi2_type = STYPE_DISKTREE;
            r.shi2_max_uses = 0xFFFFFFFFu;
            r.shi2_path = p;
        });
        return *buffer ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
    }
    return NERR_NetNameNotFound;
}

// All shares come back in one call whatever length the caller prefers, so both counts are equal
// and the resume handle is set to 0.
uint32_t NetShareEnum(const char16_t* server, uint32_t level, uint8_t** buffer,
                      uint32_t /*preferredMaxLength*/, uint32_t* entriesRead,
                      uint32_t* totalEntries, uint32_t* resumeHandle) {
    if (!buffer || !entriesRead || !totalEntries)
        return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    *entriesRead = *totalEntries = 0;
    if (level != 502)
        return ERROR_INVALID_LEVEL;
    auto s = GetPlatformSettings();
    const auto* shares = SharesOf(server, *s);
    if (!shares)
        return ERROR_BAD_NETPATH;
    // These pointers refer to the settings' own entries, so `s` must stay held until PackShares
    // has copied the text.
    std::vector<const ShareEntry*> all;
    for (const ShareEntry& e : *shares)
        all.push_back(&e);
    *buffer = PackShares<SHARE_INFO_502>(all, [](SHARE_INFO_502& r, char16_t* n, char16_t* p) {
        r.shi502_netname = n;
        r.shi502_type = STYPE_DISKTREE;
        r.shi502_max_uses = 0xFFFFFFFFu;
        r.shi502_path = p;
    });
    // The counts are filled in only after this test, so a failed call leaves them at 0. A server
    // without shares succeeds with count 0 and a buffer that must still be freed.
    if (!*buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    *entriesRead = *totalEntries = static_cast<uint32_t>(all.size());
    if (resumeHandle)
        *resumeHandle = 0;
    return NERR_Success;
}

uint32_t NetApiBufferFree(void* buffer) {
    // Matches the calloc in PackShares. One call releases the records and their strings together,
    // so the strings must not be freed separately, and null is allowed.
    std::free(buffer);
    return NERR_Success;
}

}  // namespace win
