/*
 * Reads and writes INI files for the Windows profile calls and for a std::string interface beside
 * them. Reads go through Load, which reads the file each time but reuses the parse while the bytes
 * are the same. Writes and deletions go through Modify, which locks the file against other
 * processes, parses it afresh, applies a change and replaces it. Paths are resolved first; then
 * gMutex guards the cache and the application's profile path. The buffer-filling functions turn
 * the results into C strings or lists with a double zero at the end.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "files_internal.h"
#include "ini_document.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/win_error.h"

namespace win {

namespace {

using detail::IniDocument;

// Files whose parse is kept; past this the cache starts again.
constexpr size_t kMaxCachedFiles = 256;

// The one profile lock of the process.
std::recursive_mutex gMutex;

// A parse is reused only for the very same bytes: file times are too coarse, and inode
// numbers are reused too soon, to tell a rewritten file from the old one.
struct Cached {
    std::string bytes;
    std::shared_ptr<const IniDocument> doc;
};
// Keyed by the resolved Linux path, so different spellings of one file share an entry. Guarded by
// gMutex.
std::unordered_map<std::string, Cached> gCache;

// Empty means not chosen yet; GetAppProfilePath then fills in the default.
std::string gAppProfilePath;

// The parsed file for reading (an empty document when it is missing or unreadable).
// Caller holds gMutex.
std::shared_ptr<const IniDocument> Load(const std::string& linux) {
    // One shared empty document stands for a missing file, so callers need no null check and
    // simply find no entries.
    static const auto empty = std::make_shared<const IniDocument>();
    if (linux.empty())
        return empty;
    std::string bytes;
    if (!detail::ReadIniFile(linux, bytes)) {
        // The old parse must not outlive a file that can no longer be read.
        gCache.erase(linux);
        return empty;
    }
    auto it = gCache.find(linux);
    if (it != gCache.end() && it->second.bytes == bytes)
        return it->second.doc;
    auto doc = std::make_shared<IniDocument>();
    doc->Parse(bytes);
    // Clearing the whole cache is harmless to callers: each holds its document by shared_ptr.
    if (gCache.size() >= kMaxCachedFiles)
        gCache.clear();
    gCache[linux] = Cached{std::move(bytes), doc};
    return doc;
}

std::string LinuxProfilePath(std::string_view file) {
    if (file.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    return ResolvePath(ProfileFilePath(file));
}

// Reads the file anew under its cross-process lock, applies `change` and replaces the file
// when `change` says it changed something. `create`: a missing file may be created.
template <class Change>
bool Modify(std::string_view file, bool create, Change change) {
    std::string linux = LinuxProfilePath(file);
    if (linux.empty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    for (;;) {
        struct stat st;
        // Deleting from a missing file counts as success and does not create the file.
        if (!create && ::stat(linux.c_str(), &st) != 0)
            return true;  // nothing to remove
        // O_NONBLOCK keeps the open from waiting on a special file; the check for a regular file
        // below then refuses it.
        int fd = ::open(linux.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // Other writers hold the lock only while they write a file of a few kilobytes.
        int locked;
        // A signal may interrupt the wait for the lock; only other errors end it.
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            SetLastError(ErrorFromErrno(errno));
            ::close(fd);
            return false;
        }
        // The file may have been replaced while we waited: lock the one that is there now.
        struct stat now;
        // A lock belongs to the inode, not to the path. If the path now leads to another inode,
        // holding the old one shuts nobody out, so the loop starts over with a new open.
        if (::stat(linux.c_str(), &now) != 0 || now.st_ino != st.st_ino ||
            now.st_dev != st.st_dev) {
            ::close(fd);
            continue;
        }
        // The size is read again because another writer may have changed the file during the wait.
        // From here it cannot change through writers that take the same lock.
        if (::fstat(fd, &st) != 0 || st.st_size > kMaxIniFileBytes) {
            ::close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        std::string bytes;
        if (!detail::ReadFileBytes(fd, st.st_size, bytes)) {
            SetLastError(ErrorFromErrno(errno));
            ::close(fd);
            return false;
        }
        // Parsed into a document of its own: the cached ones are shared with readers and const.
        auto doc = std::make_shared<IniDocument>();
        doc->Parse(bytes);
        bool ok = true;
        if (change(*doc)) {
            // The file is replaced while `fd` is still open, since closing it releases the lock
            // and would let another writer start from the old contents. The cached parse is
            // dropped even when the write fails.
            ok = detail::WriteFileAtomicLinux(linux, doc->Serialize());
            gCache.erase(linux);
        }
        ::close(fd);
        return ok;
    }
}

// Copies a list ("a\0b\0\0") into a caller's buffer as Windows does.
uint32_t CopyList(const std::vector<std::string>& items, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return 0;
    // One byte has no room for the double zero, so only a single zero is written.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    std::string all;
    for (const std::string& s : items) {
        all += s;
        all += '\0';
    }
    // The items "a" and "b" take four bytes with their zeros, plus one final zero, so they fit
    // from size 5 up. The result is 4: the final zero is not counted.
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = 0;
        // An empty list has no item zero of its own, so a second one is written to give the double
        // zero. The result is still 0.
        if (all.empty())
            buffer[1 < size ? 1 : 0] = 0;
        return static_cast<uint32_t>(all.size());
    }
    // The same two items with size 4 keep only the first two bytes, then two zeros, and the result
    // is size - 2 = 2. `size` is at least 2 here, so the subtraction cannot wrap.
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

uint32_t CopyValue(std::string_view value, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return 0;
    // One byte is kept for the final zero: "hello" with size 4 gives "hel" and returns 3.
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

std::vector<std::string> KeyNames(const IniDocument& doc, std::string_view section) {
    std::vector<std::string> out;
    if (const auto* s = doc.FindSection(section))
        for (const auto& e : s->entries)
            out.push_back(e.key);
    return out;
}

std::vector<std::string> SectionLines(const IniDocument& doc, std::string_view section) {
    std::vector<std::string> out;
    if (const auto* s = doc.FindSection(section))
        for (const auto& e : s->entries)
            out.push_back(e.key + "=" + e.value);
    return out;
}

std::vector<std::string> SectionNames(const IniDocument& doc) {
    std::vector<std::string> out;
    for (const auto& s : doc.Sections())
        out.push_back(s.name);
    return out;
}

int32_t ParseLeadingInt(std::string_view v, int32_t defaultValue) {
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        neg = v[i++] == '-';
    // A digit must come first, after at most one sign: "12abc" gives 12, while "abc", "-" and " 5"
    // give the default.
    if (i >= v.size() || v[i] < '0' || v[i] > '9')
        return defaultValue;
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        // Stopping just past 2^32 keeps `n` far from the limits of 64 bits, yet large enough to be
        // clamped below: "99999999999" gives INT32_MAX, and with a minus sign INT32_MIN.
        if (n > INT64_C(1) << 32)
            break;
    }
    if (neg)
        n = -n;
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

std::string DefaultAppProfilePath() {
    std::string exe = PathName(GetModuleFileName());
    size_t dot = exe.rfind('.');
    // "demo.exe" leads to "demo.ini" in the Windows folder. A leading dot is not taken for an
    // extension.
    if (dot != std::string::npos && dot > 0)
        exe.resize(dot);
    return JoinPath(GetWindowsDirectory(), exe + ".ini");
}

}  // namespace

std::string ProfileFilePath(std::string_view file) {
    // Any separator means the path is used as given; a bare "x.ini" lies in the Windows folder,
    // not the current one. To reach the current folder a caller writes ".\x.ini".
    if (file.find_first_of("\\/") != std::string_view::npos)
        return std::string(file);
    return JoinPath(GetWindowsDirectory(), file);
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file) {
    if (!buffer || size == 0)
        return 0;
    // A null file or a path that cannot be resolved leaves this empty; Load then gives the empty
    // document and the caller gets the default.
    std::string linux = file ? LinuxProfilePath(file) : std::string();
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    auto doc = Load(linux);
    // The order of the tests matters: without a section the key is ignored and the section names
    // are listed; without a key the section's key names are.
    if (!section)
        return CopyList(SectionNames(*doc), buffer, size);
    if (!key)
        return CopyList(KeyNames(*doc, section), buffer, size);
    if (const auto* e = doc->FindEntry(section, key))
        return CopyValue(e->value, buffer, size);
    std::string_view def = defaultValue ? defaultValue : "";
    // Only the default loses its trailing spaces; a value found in the file is copied as the
    // document holds it.
    while (!def.empty() && def.back() == ' ')
        def.remove_suffix(1);
    return CopyValue(def, buffer, size);
}

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* file) {
    if (!section || !key || !file)
        return defaultValue;
    // An entry that exists but does not start with a number also gives the default.
    return ProfileGetInt(file, section, key, defaultValue);
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* file) {
    if (!buffer || size == 0)
        return 0;
    // Even without a section or file the buffer gets a valid empty list.
    if (!section || !file)
        return CopyList({}, buffer, size);
    return CopyList(ProfileSectionLines(file, section), buffer, size);
}

uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* file) {
    if (!buffer || size == 0)
        return 0;
    if (!file)
        return CopyList({}, buffer, size);
    return CopyList(ProfileSectionNames(file), buffer, size);
}

int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
    if (!section) {
        // All three null flushes the profile cache; we keep nothing unwritten.
        if (!key && !value)
            return 1;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Null arguments mean deletion: no key removes the whole section, no value removes the one
    // key. An empty string is not null and is written as a value.
    if (!key)
        return ProfileDeleteSection(file, section) ? 1 : 0;
    if (!value)
        return ProfileDeleteKey(file, section, key) ? 1 : 0;
    return ProfileWriteString(file, section, key, value) ? 1 : 0;
}

int WritePrivateProfileSection(const char* section, const char* data, const char* file) {
    if (!section || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!data)
        return ProfileDeleteSection(file, section) ? 1 : 0;
    std::vector<std::string> lines;
    // The text is a run of strings ended by an empty one: "a=1\0b=2\0\0" gives two lines. Data
    // that starts with a zero gives none, and the section is replaced by an empty list.
    for (const char* p = data; *p; p += std::strlen(p) + 1)
        lines.emplace_back(p);
    std::string name(section);
    return Modify(file, true,
                  [&](IniDocument& doc) {
                      doc.ReplaceSection(name, lines);
                      // No comparison with the old lines is made, so this rewrites the file each
                      // time.
                      return true;
                  })
               ? 1
               : 0;
}

uint32_t GetProfileString(const char* section, const char* key, const char* defaultValue,
                          char* buffer, uint32_t size) {
    // A bare name, so ProfileFilePath places it in the Windows folder.
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, "win.ini");
}

int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue) {
    return GetPrivateProfileInt(section, key, defaultValue, "win.ini");
}

int WriteProfileString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileString(section, key, value, "win.ini");
}

std::string ProfileGetString(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
    std::string linux = LinuxProfilePath(file);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    auto doc = Load(linux);
    if (const auto* e = doc->FindEntry(section, key))
        return e->value;
    while (!defaultValue.empty() && defaultValue.back() == ' ')
        defaultValue.remove_suffix(1);
    return std::string(defaultValue);
}

int32_t ProfileGetInt(std::string_view file, std::string_view section, std::string_view key,
                      int32_t defaultValue) {
    std::string linux = LinuxProfilePath(file);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    auto doc = Load(linux);
    const auto* e = doc->FindEntry(section, key);
    return e ? ParseLeadingInt(e->value, defaultValue) : defaultValue;
}

bool ProfileWriteString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value) {
    // Own copies, so that the line breaks can be replaced. This comes before the comparison below,
    // which would otherwise see a difference at each call and write the file again.
    std::string s(section), k(key), v(value);
    // A line break in a value would turn into further lines of the file.
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    return Modify(file, true, [&](IniDocument& doc) {
        const auto* e = doc.FindEntry(s, k);
        if (e && e->value == v && doc.FindSection(s)) {
            // Unchanged values are not written again (keeps the file's time).
            return false;
        }
        doc.SetValue(s, k, v);
        return true;
    });
}

bool ProfileWriteInt(std::string_view file, std::string_view section, std::string_view key,
                     int32_t value) {
    return ProfileWriteString(file, section, key, std::to_string(value));
}

bool ProfileDeleteKey(std::string_view file, std::string_view section, std::string_view key) {
    std::string s(section), k(key);
    // DeleteKey's result tells Modify whether to rewrite the file; a key that is not there leaves
    // it untouched, and the call still succeeds.
    return Modify(file, false, [&](IniDocument& doc) { return doc.DeleteKey(s, k); });
}

bool ProfileDeleteSection(std::string_view file, std::string_view section) {
    std::string s(section);
    // As with a key, a missing file or section counts as success.
    return Modify(file, false, [&](IniDocument& doc) { return doc.DeleteSection(s); });
}

std::vector<std::string> ProfileSectionNames(std::string_view file) {
    std::string linux = LinuxProfilePath(file);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // The names are copied out, so the result stays valid after the lock is released and the
    // document is gone.
    return SectionNames(*Load(linux));
}

std::vector<std::string> ProfileKeyNames(std::string_view file, std::string_view section) {
    std::string linux = LinuxProfilePath(file);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    return KeyNames(*Load(linux), section);
}

std::vector<std::string> ProfileSectionLines(std::string_view file, std::string_view section) {
    std::string linux = LinuxProfilePath(file);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    return SectionLines(*Load(linux), section);
}

void SetAppProfileName(std::string_view programName) {
    // "demo" selects demo.ini in the Windows folder; the extension is appended without looking for
    // one already there.
    SetAppProfilePath(JoinPath(GetWindowsDirectory(), std::string(programName) + ".ini"));
}

void SetAppProfilePath(std::string_view path) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // An empty path brings the default back at the next GetAppProfilePath.
    gAppProfilePath = std::string(path);
}

std::string GetAppProfilePath() {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Worked out at first use and then kept, so a later change of the Windows folder does not move
    // the profile.
    if (gAppProfilePath.empty())
        gAppProfilePath = DefaultAppProfilePath();
    return gAppProfilePath;
}

std::string AppGetProfileString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) {
    // The path is copied out under the lock, which is released before the read takes it again. A
    // path set in between applies from the next call on.
    return ProfileGetString(GetAppProfilePath(), section, key, defaultValue);
}

int32_t AppGetProfileInt(std::string_view section, std::string_view key, int32_t defaultValue) {
    return ProfileGetInt(GetAppProfilePath(), section, key, defaultValue);
}

bool AppWriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
    return ProfileWriteString(GetAppProfilePath(), section, key, value);
}

bool AppWriteProfileInt(std::string_view section, std::string_view key, int32_t value) {
    // The number is stored as decimal text by way of ProfileWriteString, so an unchanged number
    // does not rewrite the file.
    return ProfileWriteInt(GetAppProfilePath(), section, key, value);
}

}  // namespace win
