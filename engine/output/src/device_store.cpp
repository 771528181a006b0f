/*
 * Keeps two device tables in memory, one filled by scanning the plug-ins and one read from disk,
 * and turns the second into file bytes and back. Construction scans the plug-ins before it loads
 * the pseudo devices, because loading appends an entry for each single-device plug-in to what the
 * file held. Lookups and edits work on the tables alone; changes reach the disk in
 * SavePseudoDevices, which the destructor also calls. Settings blobs take a separate path: one
 * buffer, loaded or saved whole under a file name derived from the definition name.
 */
#include "engine/output/device_store.h"

#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/program.h"

using namespace plugin_api;

namespace engine {

namespace {

constexpr std::string_view kBadNameChars = "\\/:*?\"<>|";
// A pseudo-device file larger than this is damaged (a record holds at most 397 bytes).
constexpr uint64_t kPseudoDevMaxBytes = 16ull << 20;

// The length of `s` cut to at most `max` bytes without splitting a character. The code pages
// of this system have no double-byte characters; in UTF-8 a character may take several bytes.
size_t CutLength(std::string_view s, size_t max) {
    if (s.size() <= max)
        return s.size();
    // Since s is longer than max here, s[n] is a valid read. In UTF-8 the loop steps back while
    // the first byte to be dropped is a continuation byte. For a two-byte character at offsets 126
    // and 127 and a max of 127, s[127] is a continuation byte, so n becomes 126 and the whole
    // character goes.
    size_t n = max;
    if (win::GetACP() == win::CP_UTF8)
        while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80)
            --n;
    return n;
}

void PutInt(std::string& out, int32_t v) {
    // Shifting an unsigned copy and storing byte by byte gives the same file whatever the byte
    // order of the machine: 1001 is written as E9 03 00 00.
    uint32_t u = static_cast<uint32_t>(v);
    char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                 static_cast<char>(u >> 24)};
    out.append(b, 4);
}

void PutString(std::string& out, std::string_view s) {
    // The length written is that of the cut string, so it always matches the bytes that follow and
    // stays within what Reader::String accepts.
    size_t n = CutLength(s, kPseudoDevStringMax);
    PutInt(out, static_cast<int32_t>(n));
    out.append(s.data(), n);
}

// A cursor over bytes it does not own, so the caller's buffer must outlive it. pos_ never passes
// the end, which keeps the subtractions in the bounds checks from wrapping around.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Int(int32_t& v) {
        if (bytes_.size() - pos_ < 4)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data() + pos_);
        v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                 static_cast<uint32_t>(p[2]) << 16 |
                                 static_cast<uint32_t>(p[3]) << 24);
        pos_ += 4;
        return true;
    }
    // A stored string: a length of 0 or less is empty; 128 bytes or more is refused.
    bool String(std::string& s) {
        int32_t len;
        if (!Int(len))
            return false;
        // The target is left as it is, so callers pass a string that is still empty. Handling
        // negative lengths here also makes the casts to size_t below harmless.
        if (len <= 0)
            return true;
        if (static_cast<size_t>(len) > kPseudoDevStringMax ||
            bytes_.size() - pos_ < static_cast<size_t>(len))
            return false;
        const char* p = bytes_.data() + pos_;
        // The text ends at the first zero byte within the stored length, but the position moves on
        // by the full length, so the next field is still found.
        s.assign(p, strnlen(p, static_cast<size_t>(len)));
        pos_ += static_cast<size_t>(len);
        return true;
    }

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

}  // namespace

int ReadPseudoDevFile(std::string_view bytes, std::vector<PseudoDevEntry>& out) {
    Reader in(bytes);
    int32_t version, count;
    if (!in.Int(version))
        return -2;
    if (version != kPseudoDevVersion)
        return -3;
    if (!in.Int(count) || count < 0)
        return -2;
    // The count is not used to reserve memory. A huge count over a short file simply ends at the
    // first record that cannot be read, and out grows only with records really present, each at
    // least 16 bytes long.
    for (int32_t i = 0; i < count; ++i) {
        PseudoDevEntry e;
        if (!in.String(e.name) || !in.String(e.deviceType) || !in.String(e.address) ||
            !in.Int(e.kind))
            return -2;
        out.push_back(std::move(e));
    }
    return 0;
}

std::string WritePseudoDevFile(const std::vector<std::unique_ptr<PseudoDevEntry>>& entries) {
    std::string out;
    PutInt(out, kPseudoDevVersion);
    // Holds the place of the record count at offsets 4 to 7, since the number of entries that
    // qualify is known only after the loop. Entries of kinds 2, 1, 2 give a count of 2.
    PutInt(out, 0);
    int32_t written = 0;
    for (const auto& e : entries) {
        if (e->kind != kDeviceOfOperator)
            continue;
        PutString(out, e->name);
        PutString(out, e->deviceType);
        PutString(out, e->address);
        PutInt(out, e->kind);
        ++written;
    }
    std::string count;
    PutInt(count, written);
    out.replace(4, 4, count);
    return out;
}

void SanitizeDeviceName(std::string& name) {
    for (char& c : name)
        if (kBadNameChars.find(c) != std::string_view::npos)
            c = '_';
    // Each replacement swaps one byte for one byte, so the length changes only in this cut.
    name.resize(CutLength(name, kPseudoDevStringMax));
}

int IsValidDeviceName(std::string_view name) {
    return name.find_first_of(kBadNameChars) == std::string_view::npos ? 1 : 0;
}

// ---------------------------------------------------------------------------------------

CDeviceStore::CDeviceStore(std::string_view pluginFolder, int32_t checkVersion,
                           int32_t advancedRaster)
    : m_strPluginFolder(pluginFolder), m_bCheckVersion(checkVersion) {
    std::string dir;
    GetDeviceDir(dir);
    m_strPseudoDevFile = dir + kPseudoDevFileName;
    // The host must exist before the scan below, which calls it, and the raster format version is
    // set before any plug-in is probed.
    m_pHost = std::make_unique<CPluginHost>(m_strPluginFolder, m_bCheckVersion);
    if (advancedRaster)
        m_pHost->SetRasterFormatVersion(kAdvancedRasterFormatVersion);
    RefreshPluginDevices();
    LoadPseudoDevices();
}

CDeviceStore::~CDeviceStore() {
    // The table has to be written before it is cleared, or the file would lose every operator
    // entry.
    SavePseudoDevices();
    m_config.clear();
    m_pseudoDevices.clear();
    m_pluginDevices.clear();
    if (m_pHost) {
        // An open job is ended while the host still exists; resetting the host comes last.
        if (GetJobOpen()) {
            m_pHost->EndJob();
            SetJobOpen(0);
        }
        m_pHost.reset();
    }
}

void CDeviceStore::GetDeviceDir(std::string& out) {
    out = win::GetProgramDir();
    // Testing for empty first keeps back() from being called on an empty string. A program folder
    // of C:\App gives C:\App\sw\Device.~zm\.
    if (out.empty() || out.back() != '\\')
        out += '\\';
    out += "sw\\Device.~zm\\";
    win::CreateDirectoryTree(out);
}

int CDeviceStore::RefreshPluginDevices() {
    // Clearing destroys the old entries, so pointers obtained from FindPluginDevice are invalid
    // after a refresh. The pseudo-device table is not rebuilt here; that takes a call of
    // LoadPseudoDevices.
    m_deviceNames.clear();
    m_pluginDevices.clear();
    m_pHost->ScanDeviceFolder(m_deviceNames);
    for (const std::string& name : m_deviceNames)
        AddPluginDevice(name,
                        m_pHost->IsMultiDevice(name) ? kPluginMultiDevice : kPluginSingleDevice);
    m_bPluginDevicesListed = 1;
    return 0;
}

int CDeviceStore::LoadPseudoDevices() {
    m_pseudoDevices.clear();
    int result = 0;
    win::File file;
    if (!file.Open(m_strPseudoDevFile, win::File::modeRead)) {
        result = -1;
    } else {
        int64_t length = file.GetLength();
        std::string bytes;
        if (length < 0 || static_cast<uint64_t>(length) > kPseudoDevMaxBytes) {
            result = -2;
        } else {
            bytes.resize(static_cast<size_t>(length));
            // A failed read leaves no bytes, which ReadPseudoDevFile reports as -2 for the missing
            // version field.
            if (!file.ReadExact(bytes.data(), bytes.size()))
                bytes.clear();
            std::vector<PseudoDevEntry> read;
            result = ReadPseudoDevFile(bytes, read);
            for (PseudoDevEntry& e : read)
                m_pseudoDevices.push_back(std::make_unique<PseudoDevEntry>(std::move(e)));
        }
        file.Close();
    }
    // These entries are added even when the file was missing or damaged, so such plug-ins stay
    // selectable. They name themselves as device type, with an empty address, and their kind keeps
    // them out of the saved file. Coming after the file's records, they lose to an operator entry
    // of the same name in a lookup.
    for (const auto& device : m_pluginDevices)
        if (device->kind == kPluginSingleDevice)
            m_pseudoDevices.push_back(std::make_unique<PseudoDevEntry>(
                PseudoDevEntry{device->name, device->name, "", kDeviceOfPlugin}));
    return result;
}

int CDeviceStore::SavePseudoDevices() {
    win::AtomicFileWriter writer;
    if (!writer.Open(m_strPseudoDevFile))
        return -1;
    // A failed write and a failed commit both give -2, while -1 means the writer could not be
    // opened.
    if (!writer.Write(WritePseudoDevFile(m_pseudoDevices)) || !writer.Commit())
        return -2;
    return 0;
}

int CDeviceStore::GetPseudoDevices(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& e : m_pseudoDevices)
        names.push_back(e->name);
    return 0;
}

int CDeviceStore::GetPluginDevices(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& e : m_pluginDevices)
        if (e->kind == kPluginMultiDevice)
            names.push_back(e->name);
    return 0;
}

namespace {

// 0 and the first entry whose name matches ignoring case, or -1 and null.
template <class Entry>
int FindByName(const std::vector<std::unique_ptr<Entry>>& table, std::string_view name,
               Entry** entry) {
    // The table keeps ownership of the entry handed out. Because entries are held by pointer, it
    // stays valid when the table grows, but not once it is removed or the table is cleared. A
    // caller that only asks whether a name exists passes null.
    for (const auto& e : table) {
        if (win::EqualNoCase(e->name, name)) {
            if (entry)
                *entry = e.get();
            return 0;
        }
    }
    if (entry)
        *entry = nullptr;
    return -1;
}

}  // namespace

int CDeviceStore::FindPluginDevice(std::string_view name, PluginDeviceEntry** entry) const {
    return FindByName(m_pluginDevices, name, entry);
}

int CDeviceStore::FindPseudoDevice(std::string_view name, PseudoDevEntry** entry) const {
    return FindByName(m_pseudoDevices, name, entry);
}

int CDeviceStore::RemovePseudoDevice(std::string_view name) {
    for (auto it = m_pseudoDevices.begin(); it != m_pseudoDevices.end(); ++it) {
        if (win::EqualNoCase((*it)->name, name)) {
            // Erasing invalidates the iterator, so the function returns at once; a later entry
            // with the same name remains.
            m_pseudoDevices.erase(it);
            return 0;
        }
    }
    return -1;
}

int CDeviceStore::SetPseudoDevice(std::string_view name, std::string_view deviceType,
                                  std::string_view address, int32_t kind) {
    try {
        PseudoDevEntry* e = nullptr;
        if (FindPseudoDevice(name, &e) == 0) {
            // The stored name keeps its spelling: setting "laser" when "Laser" exists changes the
            // other fields of "Laser".
            e->deviceType = std::string(deviceType);
            e->address = std::string(address);
            e->kind = kind;
            return 1;
        }
        m_pseudoDevices.push_back(std::make_unique<PseudoDevEntry>(PseudoDevEntry{
            std::string(name), std::string(deviceType), std::string(address), kind}));
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int CDeviceStore::AddPluginDevice(std::string_view name, int32_t kind) {
    // The first entry of a name wins, so a name repeated in another case keeps the kind it was
    // first added with.
    if (FindPluginDevice(name, nullptr) == 0)
        return 1;
    try {
        m_pluginDevices.push_back(
            std::make_unique<PluginDeviceEntry>(PluginDeviceEntry{std::string(name), kind}));
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

std::string CDeviceStore::DeviceConfigPath(std::string_view definitionName) {
    std::string dir;
    GetDeviceDir(dir);
    std::string name(definitionName);
    // Separators and colons are replaced, so the name stays a single file inside the device
    // folder: "Lab 1/2" becomes "Lab 1_2".
    SanitizeDeviceName(name);
    return dir + name;
}

int CDeviceStore::LoadDeviceConfig(std::string_view definitionName) {
    // Cleared before anything can fail, so the settings of the previous device never remain in
    // place for this one.
    m_config.clear();
    std::string bytes;
    if (definitionName.empty() ||
        !win::ReadWholeFile(DeviceConfigPath(definitionName), bytes, kDeviceConfigMaxBytes))
        return 0;
    m_config.assign(bytes.begin(), bytes.end());
    return 1;
}

int CDeviceStore::SaveDeviceConfig(std::string_view definitionName) {
    // Without a name the path would be the device folder itself.
    if (definitionName.empty())
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(m_config.data()), m_config.size());
    return win::WriteFileAtomic(DeviceConfigPath(definitionName), bytes) ? 1 : 0;
}

}  // namespace engine
