// The plug-in host: finding the plug-in libraries, loading one, the attach sequence, the
// settings blocks, menu options and the debug log.
//
// Everything a plug-in hands back is treated as untrusted text: names and messages are cut
// at the end of their buffers, and enumerations stop after kMaxEnumeration replies.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "engine/output/plugin_host.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/program.h"
#include "platform/sync.h"
#include "plugin_host_internal.h"

using namespace plugin_api;

namespace engine {

namespace plugin_host_detail {

// The state is a function-local static, so it is constructed on the first call and does not depend
// on the order in which other static objects are initialised.
ProcessState& Process() {
    static ProcessState state;
    return state;
}

// Formats in up to two passes: first into a stack buffer, then, if the text did not fit, into a
// string of exactly the length the first pass reported.
std::string VFormat(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy; args must still be
    // unread for the second pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A negative result is a formatting error, which yields an empty string.
    if (n < 0)
        return {};
    // n does not count the terminator: 511 characters still fit into the 512 bytes, while 512
    // characters take the second pass.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // The extra byte takes the terminator that vsnprintf writes; the resize below drops it again.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

void Box(const std::string& text, const char* caption, uint32_t icon) {
    win::MessageBox(nullptr, text, caption, win::MB_OK | icon);
}

std::string Terminated(const char* buffer, size_t size) {
    // strnlen stops at size, so a buffer filled to its last byte without a terminator is not read
    // past its end.
    return std::string(buffer, strnlen(buffer, size));
}

int64_t NowMs() {
    // The tick count does not follow changes of the wall clock, so differences between two values
    // can bound a wait.
    return static_cast<int64_t>(win::GetTickCount64());
}

void SleepMs(int32_t ms) {
    // Zero and negative times return at once, so callers may pass a computed remainder.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace plugin_host_detail

using namespace plugin_host_detail;

namespace {

// Folders below "DEVICES\" are walked this deep at most (a folder link may loop).
constexpr int kMaxScanDepth = 16;

// The library's folder as PluginDevice holds it: upper case, from after the first "SW\" of
// the path (or from its third character) up to and including the last backslash.
void SetPluginFolder(char (&out)[kPluginFolderSize], std::string_view libraryPath) {
    // Converting to upper case first makes the search for "SW\" independent of how the path was
    // spelled.
    std::string upper = win::AnsiUpper(libraryPath);
    size_t sw = upper.find("SW\\");
    // "C:\App\SW\Devices\X\a.i32" gives "DEVICES\X\". Without an "SW\", "C:\App\a.i32" is taken
    // from index 2, behind the drive letter and colon, and gives "\APP\".
    size_t from = sw != std::string::npos ? sw + 3 : 2;
    size_t last = upper.rfind('\\');
    std::memset(out, 0, sizeof out);
    // The folder stays empty when no backslash follows the start: in "C:\SW\a.i32" the start is 6
    // and the last backslash is at 5.
    if (last == std::string::npos || last < from || from >= upper.size())
        return;
    std::string folder = upper.substr(from, last - from + 1);
    // The copy stops one byte short of the array, which was zeroed above, so a cut folder is still
    // terminated.
    std::memcpy(out, folder.data(), std::min(folder.size(), kPluginFolderSize - 1));
}

}  // namespace

// Appends one formatted text to the log. The file is opened and closed for each call, so no handle
// stays open between calls, and the file can be deleted between them when a page completes or an
// attach restarts the log.
void PluginLog(const char* format, ...) {
    ProcessState& p = Process();
    // Tested before any formatting, so calls cost little while logging is off. Relaxed order is
    // enough because the path is read under the mutex.
    if (!p.debugLog.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    std::string line = VFormat(format, args);
    va_end(args);

    // Held until the write is done, so that lines from different threads do not mix and the path
    // cannot change underneath.
    std::unique_lock lock(p.mutex);
    std::string path = p.debugLogPath;
    // The path can be empty while the flag is still set, since the destructor clears the path
    // first; such a line is dropped.
    if (path.empty())
        return;
    win::File file;
    if (!win::FileExists(path)) {
        if (!file.Open(path, win::File::modeWrite | win::File::modeCreate)) {
            // Released before the box, which waits for the user: anyone needing the log path or
            // the message buffer would otherwise be blocked for that long.
            lock.unlock();
            Box(Format("Cannot create the log file (%s)", path.c_str()), "Debug",
                win::MB_ICONEXCLAMATION);
            return;
        }
    } else if (!file.Open(path, win::File::modeWrite | win::File::modeCreate |
                                    win::File::modeNoTruncate) ||
               file.Seek(0, win::File::end) < 0) {
        // As above, the mutex must not be held while the box is open.
        lock.unlock();
        Box(Format("Cannot open the log file (%s)", path.c_str()), "Debug",
            win::MB_ICONEXCLAMATION);
        return;
    }
    file.Write(line.data(), line.size());
    file.Close();
}

// Moves waiting plug-in text from the process-wide buffer, which DLibSelect fills, to the end of
// the caller's buffer. What does not fit stays there for the next call.
void FetchPluginMessage(SharedTextBuffer& buffer, size_t limit) {
    std::lock_guard textLock(buffer.mutex);
    const size_t used = buffer.text.size();
    // One byte of the limit is kept for a terminator: limit 100 with 90 characters used leaves
    // room for 9. The comparison comes first because the unsigned subtraction would wrap around
    // once the buffer is full.
    const size_t room = limit > used + 1 ? limit - 1 - used : 0;
    ProcessState& p = Process();
    // Taken after the text lock; code that needs both must keep this order, or two threads could
    // block each other.
    std::lock_guard lock(p.mutex);
    const size_t n = std::min(room, p.message.size());
    buffer.text.append(p.message, 0, n);
    p.message.erase(0, n);
}

CPluginHost::CPluginHost(std::string_view pluginRootFolder, int32_t checkVersion)
    : m_strRootFolder(pluginRootFolder), m_bVersionCheck(checkVersion) {
    // Later paths are made by plain appending, so the root must end in a separator. The empty case
    // is tested first because back() needs at least one character.
    if (m_strRootFolder.empty() ||
        (m_strRootFolder.back() != '\\' && m_strRootFolder.back() != '/'))
        m_strRootFolder += '\\';
    ProcessState& p = Process();
    std::lock_guard lock(p.mutex);
    // Text left by an earlier host must not show up as a message of this one.
    p.message.clear();
}

CPluginHost::~CPluginHost() {
    // Comes first, while the log is still on, so the plug-in's shutdown can be logged.
    Detach();
    ProcessState& p = Process();
    // The flag belongs to the process but the list of device types to this host, so the next host
    // has to scan for itself.
    p.scanned = false;
    {
        // The next host of this process starts its own log.
        std::lock_guard lock(p.mutex);
        p.debugLogPath.clear();
    }
    p.debugLog = false;
    m_deviceTypes.clear();
    m_menuOptions.clear();
}

// The single way into the plug-in: each selector gets the shared device record along with its own
// parameters. With no library loaded the answer is the same as from a plug-in that lacks the
// selector, so callers need no separate test.
uint16_t CPluginHost::Call(uint32_t selector, void* params) {
    if (!m_pEntry)
        return PLUGIN_UNSUPPORTED;
    return m_pEntry(selector, &m_device, params);
}

void CPluginHost::Fail(const std::string& text) {
    // Kept besides being shown, because the page code passes it to Abandon as the page's error
    // text.
    m_strFailedCall = text;
    Box(text);
}

int CPluginHost::DSelectorSupport(uint32_t selector) {
    // Passed by address, so the plug-in may change it; the log shows the value as it came back.
    int32_t asked = static_cast<int32_t>(selector);
    if (Call(D_SELECTOR_SUPPORT, &asked) == PLUGIN_OK) {
        PluginLog("D_SELECTOR_SUPPORT: support(%d)\n", asked);
        return 1;
    }
    PluginLog("D_SELECTOR_SUPPORT: do not support(%d)\n", asked);
    return 0;
}

std::string CPluginHost::DeviceTypeName() {
    // The plug-in writes this field, so the last byte is forced to zero in the record itself
    // before it is read as a string.
    m_capabilities.deviceTypeName[sizeof m_capabilities.deviceTypeName - 1] = 0;
    return m_capabilities.deviceTypeName;
}

// ---------------------------------------------------------------------------------------
// Device scan

void CPluginHost::ScanDeviceFolder(std::list<std::string>& names) {
    ProcessState& p = Process();
    // After the first scan the names come from the list it left, so no library is loaded again
    // just to list them.
    if (p.scanned) {
        for (const auto& [name, entry] : m_deviceTypes)
            names.push_front(name);
        return;
    }
    // Set before the work starts, so a scan that finds nothing also counts and is not repeated by
    // each lookup.
    p.scanned = true;
    m_deviceTypes.clear();
    ScanForPlugins(m_strRootFolder + "DEVICES\\", names);
}

// Walks the folder tree and probes candidate libraries as it meets them. A folder that cannot be
// listed adds nothing and does not stop the scan of the others.
void CPluginHost::ScanForPlugins(const std::string& folder, std::list<std::string>& names,
                                 int depth) {
    std::vector<win::FindData> entries;
    if (!win::FindFiles(folder + "*.*", entries))
        return;
    for (const win::FindData& e : entries) {
        if (e.IsDirectory()) {
            // Skipping names with a leading dot leaves out "." and "..", which would lead back
            // into this folder or its parent.
            if (!e.name.empty() && e.name[0] != '.' && depth < kMaxScanDepth)
                ScanForPlugins(folder + e.name + "\\", names, depth + 1);
            continue;
        }
        // A file with neither the archive nor the read-only attribute is not considered.
        if (!(e.attributes & (win::FILE_ATTRIBUTE_ARCHIVE | win::FILE_ATTRIBUTE_READONLY)))
            continue;
        std::string lower = win::AnsiLower(e.name);
        // The length is tested first because size() - 4 would wrap around for a shorter name.
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".i32") == 0)
            ProbePlugin(folder + e.name, names);
    }
}

// Loads the library into this host, asks it for its device types and unloads it again. The host
// must be empty beforehand, since LoadPlugin refuses a second library.
void CPluginHost::ProbePlugin(const std::string& libraryPath, std::list<std::string>& names) {
    if (!LoadPlugin(libraryPath))
        return;
    // Runs without boxes, so a library that fails to identify or initialise is passed over without
    // a box from that step.
    if (!IdentifyAndInitialise(false)) {
        Detach();
        return;
    }
    // Adds the name to the caller's list each time but keeps one entry per name. If two libraries
    // both report the type "A", the list gets "A" twice and the entry points to the library probed
    // last.
    auto remember = [&](int32_t multi) {
        std::string name = DeviceTypeName();
        names.push_front(name);
        for (auto& [known, entry] : m_deviceTypes) {
            if (known == name) {
                entry = {libraryPath, multi};
                return;
            }
        }
        m_deviceTypes.push_back({name, {libraryPath, multi}});
    };
    if (DSelectorSupport(D_FIND_DEVICE_TYPE)) {
        FindDeviceQuery q{1, &m_capabilities, &m_defaults, 0};
        for (int i = 0; i < kMaxEnumeration; ++i) {
            // The record is reused for each reply, so the name is emptied and found is reset;
            // otherwise a reply that wrote nothing would repeat the previous type.
            m_capabilities.version = 3;
            m_capabilities.deviceTypeName[0] = 0;
            q.found = 0;
            if (Call(D_FIND_DEVICE_TYPE, &q) != PLUGIN_OK || !q.found)
                break;
            remember(1);
            // Cleared after the first reply, so the plug-in can tell the start of an enumeration
            // from its continuation.
            q.first = 0;
        }
    } else if (DSelectorSupport(D_CAPBILITIES)) {
        // A library without the enumeration describes a single type and is remembered with 0 for
        // multi-device.
        m_capabilities.version = 3;
        m_capabilities.deviceTypeName[0] = 0;
        CapabilitiesQuery q{&m_capabilities, &m_defaults};
        if (Call(D_CAPBILITIES, &q) == PLUGIN_OK)
            remember(0);
    }
    Detach();
}

// Looks the name up by exact, case-sensitive comparison and runs the scan first if none has been
// made. The entry is left as it was when the result is 0.
int CPluginHost::FindDevice(std::string_view deviceTypeName, PluginDeviceType& entry) {
    if (!Process().scanned) {
        // The names are not used beyond the emptiness test; the lookup below reads m_deviceTypes,
        // which the scan fills.
        std::list<std::string> scratch;
        ScanDeviceFolder(scratch);
        if (scratch.empty())
            return 0;
    }
    for (const auto& [name, found] : m_deviceTypes) {
        if (name == deviceTypeName) {
            entry = found;
            return 1;
        }
    }
    return 0;
}

int32_t CPluginHost::IsMultiDevice(std::string_view deviceTypeName) const {
    for (const auto& [name, entry] : m_deviceTypes)
        if (name == deviceTypeName)
            return entry.multiDevice;
    // An unknown name gives the same 0 as a type from a single-device library.
    return 0;
}

// ---------------------------------------------------------------------------------------
// Loading and attach

int CPluginHost::LoadPlugin(std::string_view libraryPath) {
    // A host holds one library at a time; Detach has to come before the next load.
    if (m_bLoaded) {
        Box("This Output Plugin is already initial!", "Debug");
        return 0;
    }
    m_nLastError = 0;
    std::string path(libraryPath);
    win::HMODULE module = win::LoadLibrary(path);
    if (!module) {
        Box(Format("Cannot load the library: %s\n", path.c_str()) + win::LoaderErrorText(),
            "DevOut", win::MB_ICONINFORMATION);
        return 0;
    }
    PluginLog("I have load the plugin successfully! (%s)\n", path.c_str());
    auto entry = reinterpret_cast<PluginEntry>(win::GetProcAddress(module, kPluginEntryName));
    if (!entry) {
        Box("You must provide the library name!");
        // Freed here because m_hModule is not set yet, so Detach would not know about this module.
        win::FreeLibrary(module);
        return 0;
    }

    // The record starts from zero for each library, so nothing the previous plug-in stored in it
    // reaches the next one.
    std::memset(&m_device, 0, sizeof m_device);
    m_device.bandCount = kMaxBands;
    m_device.bandPointers = Process().bandPointers;
    m_device.messageLevel = 3;
    m_device.word128 = 1;
    // The plug-in gets the string's own memory, so m_strRootFolder must not be changed while the
    // library is loaded.
    m_device.hostFolder = m_strRootFolder.c_str();
    SetPluginFolder(m_device.pluginFolder, path);
    m_capabilities = DeviceCapabilities{};
    m_capabilities.version = 3;
    m_defaults = DeviceDefaults{};
    m_defaults.version = 3;
    // The records are members of the host: the plug-in fills them through these pointers and the
    // host reads the results in place.
    m_device.capabilities = &m_capabilities;
    m_device.defaults = &m_defaults;
    m_device.deviceName = nullptr;

    // The members are set after the last step that can fail, so a load that returns 0 leaves the
    // host marked as not loaded.
    m_hModule = module;
    m_pEntry = entry;
    m_strLibraryPath = path;
    m_bLoaded = 1;
    PluginLog("I have find entry successfully!\n");
    return 1;
}

int CPluginHost::IdentifyAndInitialise(bool showBoxes) {
    const char* lib = m_strLibraryPath.c_str();
    if (DSelectorSupport(D_GET_IDENTITY)) {
        PluginIdentity id{1, 0, 0, kHostInterfaceVersion, kHostInterfaceRevision, 1};
        if (Call(D_GET_IDENTITY, &id) != PLUGIN_OK) {
            if (showBoxes)
                Box(Format("(%s) D_GET_IDENTITY selector return error", lib));
            return 0;
        }
        PluginLog("Call D_GET_IDENTITY selector successfully\n");
        // A mismatch is reported but does not end the attach.
        if (showBoxes && m_bVersionCheck && id.accepted != 1)
            Box(Format("(%s) The version of output plugin mismatch!", lib));
    }
    int32_t value = 3;
    // Sent without asking for support first, so a plug-in that answers "unsupported" here is
    // refused as well.
    if (Call(D_INITIALISE, &value) != PLUGIN_OK) {
        if (showBoxes)
            Box(Format("(%s) D_INITIALISE selector return error", lib));
        return 0;
    }
    // The call may succeed and still leave a device error. The result is then 1 too, but
    // m_bInitialised stays 0, so Detach sends no D_SHUTDOWN.
    if (m_device.d_error != 0) {
        DErrorText();
        if (showBoxes)
            Box(Format("(%s) D_INITIALISE: %s", lib, m_strErrorText.c_str()));
    } else {
        PluginLog("Call D_INITIALISE selector successfully\n");
        m_bInitialised = 1;
    }
    return 1;
}

// Brings a device type into use: find its library, load it, initialise, select the type and
// device, then fetch settings and menu. The order matters because each step relies on the records
// filled before it. A step that fails after the load returns 0 without unloading; Detach or the
// next Attach does that.
int CPluginHost::Attach(std::string_view deviceTypeName, std::string_view deviceName,
                        int32_t debug) {
    ProcessState& p = Process();
    // The band pointers and the log exist once per process, so two attached hosts would overwrite
    // each other's.
    if (p.attachedHost && p.attachedHost != this) {
        Box("Another plugin is already loaded!", "Debug", win::MB_ICONEXCLAMATION);
        return 0;
    }
    // Needed before the lookup too: a scan loads its candidates into this host, which must be
    // empty for that.
    if (m_bLoaded)
        Detach();

    // (A first scan probes every library, loading and unloading each.)
    PluginDeviceType entry;
    if (!FindDevice(deviceTypeName, entry))
        return 0;
    // Claimed after the lookup, because the Detach that ends each probe gives the claim up again.
    p.attachedHost = this;
    if (!LoadPlugin(entry.libraryPath))
        return 0;
    m_strDeviceTypeName = std::string(deviceTypeName);

    p.debugLog = debug != 0;
    if (debug) {
        std::lock_guard lock(p.mutex);
        // The first attach with logging picks the path and appends to a file already there; later
        // ones delete the file, so the log starts afresh.
        if (p.debugLogPath.empty())
            p.debugLogPath = win::GetProgramDir() + "tovra.log";
        else
            win::DeleteFile(p.debugLogPath);
    }

    if (!IdentifyAndInitialise(true))
        return 0;

    // The device type.
    if (DSelectorSupport(D_FIND_DEVICE_TYPE)) {
        FindDeviceQuery q{1, &m_capabilities, &m_defaults, 0};
        bool matched = false;
        // Stops at the wanted type, which leaves the capabilities and defaults records filled for
        // that type and not for a later one.
        for (int i = 0; i < kMaxEnumeration && !matched; ++i) {
            m_capabilities.version = 3;
            m_capabilities.deviceTypeName[0] = 0;
            q.found = 0;
            if (Call(D_FIND_DEVICE_TYPE, &q) != PLUGIN_OK) {
                Box("D_FIND_DEVICE_TYPE selector return error");
                return 0;
            }
            // The plug-in has no more types and the wanted one was not among them.
            if (!q.found)
                return 0;
            std::string name = DeviceTypeName();
            PluginLog("Call D_FIND_DEVICE_TYPE: success (%s)\n", name.c_str());
            matched = name == m_strDeviceTypeName;
            q.first = 0;
        }
        if (!matched)
            return 0;
    } else if (DSelectorSupport(D_CAPBILITIES)) {
        m_capabilities.version = 3;
        m_capabilities.deviceTypeName[0] = 0;
        CapabilitiesQuery q{&m_capabilities, &m_defaults};
        if (Call(D_CAPBILITIES, &q) != PLUGIN_OK) {
            Box("D_CAPBILITIES selector return error");
            return 0;
        }
    } else {
        return 0;
    }
    DeviceTypeName();  // leaves the name terminated for everyone who reads the record

    // Raster formats: only counted; the job's format comes with each job.
    m_nRasterFormatCount = -1;
    // The count stays -1 if the plug-in lacks this selector and becomes 0 if it has it but offers
    // no format; PrepareJob asks for a choice only above 0.
    if (DSelectorSupport(D_GET_RASTER_FORMAT)) {
        int32_t index = 0;
        for (; index < kMaxEnumeration; ++index) {
            RasterFormatQuery q{};
            q.index = index;
            q.version = m_nRasterFormatVersion;
            q.size = static_cast<int32_t>(sizeof q);
            q.found = 0;
            // The same buffers serve each query, since the formats are not kept, and are emptied
            // so that no names carry over.
            std::memset(m_rasterBuffers, 0, sizeof m_rasterBuffers);
            q.format.colorantNames = m_rasterBuffers[0];
            q.format.extraBuffer1 = m_rasterBuffers[1];
            q.format.extraBuffer2 = m_rasterBuffers[2];
            if (Call(D_GET_RASTER_FORMAT, &q) != PLUGIN_OK) {
                Box("D_GET_RASTER_FORMAT selector return error");
                return 0;
            }
            PluginLog("Call D_GET_RASTER_FORMAT selector successfully\n");
            if (!q.found)
                break;
        }
        // The index of the first query without a format is the count: formats at 0, 1 and 2 and
        // none at 3 give 3.
        m_nRasterFormatCount = index;
    }

    // Zeroed first and filled to one byte less than its size, so a name that is too long is cut
    // and still terminated.
    std::memset(m_deviceName, 0, sizeof m_deviceName);
    if (!deviceName.empty())
        std::memcpy(m_deviceName, deviceName.data(),
                    std::min(deviceName.size(), sizeof m_deviceName - 1));
    m_device.deviceName = m_deviceName;

    if (DSelectorSupport(D_SELECT_DEVICE)) {
        DeviceSelection s{kDeviceSelectionVersion, &m_capabilities, &m_defaults, m_deviceName,
                          m_device.pluginFolder};
        // A refusal is only logged; the attach goes on.
        if (Call(D_SELECT_DEVICE, &s) == PLUGIN_OK)
            PluginLog("Call D_SELECT_DEVICE selector successfully (%s)\n", m_deviceName);
        else
            PluginLog("D_SELECT_DEVICE selector return error\n");
    }

    // The settings block, with the plug-in's defaults.
    int32_t size = 0;
    // Settings are fetched in two steps: the plug-in first writes the block's size through this
    // pointer, then fills a block the host allocated.
    SelectorBuffer sizeQuery{0, 0, &size};
    uint16_t r = Call(D_CBSTIODATA, &sizeQuery);
    if (r == PLUGIN_OK) {
        PluginLog("Call D_CBSTIODATA selector successfully\n");
    } else if (r == PLUGIN_UNSUPPORTED) {
        PluginLog("Call D_CBSTIODATA selector not support!\n");
        // Whatever was written into size is ignored, and the plug-in counts as having no settings.
        size = 0;
    } else {
        Box("D_CBSTIODATA selector return error");
        return 0;
    }
    m_nStioSize = 0;
    if (size > 0) {
        // With nothrow a failed allocation gives null, so it can be reported here. The block is
        // zeroed and stays so if the plug-in has no D_GETSTIODATA.
        m_stio.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
        if (!m_stio) {
            Box("Can't allocate memory for Plugin parameter!");
            return 0;
        }
        // Set once the block exists, because GetStioData and SetStioData copy this many bytes.
        m_nStioSize = size;
        SelectorBuffer get{0, 0, m_stio.get()};
        r = Call(D_GETSTIODATA, &get);
        if (r == PLUGIN_OK) {
            PluginLog("Call D_GETSTIODATA selector successfully\n");
        } else if (r == PLUGIN_UNSUPPORTED) {
            PluginLog("Call D_GETSTIODATA selector not support!\n");
        } else {
            Box("D_GETSTIODATA selector return error");
            return 0;
        }
    }

    // The settings template.
    size = 0;
    SelectorBuffer templateQuery{0, 0, &size};
    m_nTemplateSize = 0;
    // Unlike with the settings block, any failure of this size query just means that there is no
    // template.
    if (Call(D_CBSTIOTEMPL, &templateQuery) == PLUGIN_OK) {
        PluginLog("Call D_CBSTIOTEMPL selector successfully\n");
        if (size > 0) {
            m_template.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
            if (!m_template) {
                Box("D_GETSTIOTEMPL selector error(memory allocate fail!)");
                return 0;
            }
            SelectorBuffer get{0, 0, m_template.get()};
            if (Call(D_GETSTIOTEMPL, &get) != PLUGIN_OK) {
                Box("D_GETSTIOTEMPL selector return error");
                return 0;
            }
            PluginLog("Call D_GETSTIOTEMPL selector successfully\n");
            // Recorded after the data has arrived, so a size above zero means a filled template.
            m_nTemplateSize = size;
        }
    }

    LoadMenuOptions();
    return 1;
}

// Shuts the plug-in down, unloads it and drops what belonged to it. It may be called on an empty
// or partly attached host, because each step tests its own condition or does no harm when
// repeated.
void CPluginHost::Detach() {
    if (m_bInitialised) {
        m_bInitialised = 0;
        // Must come before the library is freed, since the call runs code inside it.
        if (Call(D_SHUTDOWN, nullptr) == PLUGIN_OK)
            PluginLog("Call D_SHUTDOWN selector successfully\n");
        else
            Box("D_SHUTDOWN selector return error");
        m_strDeviceTypeName.clear();
    }
    if (m_bLoaded)
        win::FreeLibrary(m_hModule);
    m_hModule = nullptr;
    // The address is invalid once the library is gone; with null, Call answers "unsupported"
    // instead of jumping there.
    m_pEntry = nullptr;
    ProcessState& p = Process();
    p.bandPointers[0] = nullptr;
    m_stio.reset();
    m_nStioSize = 0;
    m_template.reset();
    m_nTemplateSize = 0;
    m_dialogObjects.reset();
    m_bLoaded = 0;
    m_bInitialised = 0;
    // A host that does not hold the claim must not take it from the one that does.
    if (p.attachedHost == this)
        p.attachedHost = nullptr;
}

// ---------------------------------------------------------------------------------------
// Records and settings

int CPluginHost::GetCapabilities(DeviceCapabilities& out) const {
    // Without a library the caller's record is left untouched.
    if (!m_bLoaded)
        return 0;
    out = m_capabilities;
    return 1;
}

int CPluginHost::GetStioData(void* buffer, int32_t size) const {
    // A larger buffer is accepted: with a block of 200 bytes, a buffer of 256 gets 200 and one of
    // 100 is refused. With no block nothing is written and the result is still 1.
    if (size < m_nStioSize)
        return 0;
    if (m_nStioSize > 0)
        std::memcpy(buffer, m_stio.get(), static_cast<size_t>(m_nStioSize));
    return 1;
}

int CPluginHost::SetStioData(const void* buffer, int32_t size) {
    // Must match exactly, unlike in GetStioData. The bytes go into the block that page headers
    // point to, so pages prepared later use them without another call.
    if (size != m_nStioSize)
        return 0;
    if (m_nStioSize > 0)
        std::memcpy(m_stio.get(), buffer, static_cast<size_t>(m_nStioSize));
    return 1;
}

// ---------------------------------------------------------------------------------------
// Menu options

int CPluginHost::LoadMenuOptions() {
    m_menuOptions.clear();
    m_bMenuDefaults = 0;
    if (DSelectorSupport(D_GETMENUOPTION)) {
        for (int32_t id = 0; id < kMaxEnumeration; ++id) {
            MenuOption option{};
            option.id = id;
            // The list ends at the first failed call or, below, at the first entry with an empty
            // text.
            if (Call(D_GETMENUOPTION, &option) != PLUGIN_OK)
                break;
            PluginLog("Call D_GETMENUOPTION selector successfully\n");
            option.text[sizeof option.text - 1] = 0;
            if (option.text[0] == 0)
                break;
            m_menuOptions.push_back(option);
        }
        return 1;
    }
    // The kind selects the action in DoMenuOption and the last value is the feed in inches. These
    // kinds go through feed pages, so they work with a plug-in that lacks D_DOMENUOPTION.
    static const MenuOption kDefaults[] = {
        {0, "Advance 1 inch", kMenuAdvance, 1.0f},
        {1, "Advance 3 inch", kMenuAdvance, 3.0f},
        {2, "Advance 6 inch", kMenuAdvance, 6.0f},
        {3, "Separator", kMenuSeparator, 0.0f},
        {4, "Cut media with feed", kMenuAdvanceAndCut, 0.0f},
        {5, "Cut media no feed", kMenuCut, 0.0f},
    };
    m_menuOptions.assign(std::begin(kDefaults), std::end(kDefaults));
    m_bMenuDefaults = 1;
    return 1;
}

int CPluginHost::GetMenuOptionCount(int32_t& count, int32_t& defaults) const {
    count = static_cast<int32_t>(m_menuOptions.size());
    defaults = m_bMenuDefaults;
    return 1;
}

// The buffer must have room for as many entries as GetMenuOptionCount reports; no size is passed
// to check against.
int CPluginHost::CopyMenuOptions(MenuOption* buffer) const {
    if (!m_menuOptions.empty())
        std::memcpy(buffer, m_menuOptions.data(), m_menuOptions.size() * sizeof(MenuOption));
    return 1;
}

int CPluginHost::DDoMenuOption(int32_t id) {
    int32_t value = id;
    if (Call(D_DOMENUOPTION, &value) != PLUGIN_OK) {
        Fail("D_DOMENUOPTION selector return error");
        return 0;
    }
    PluginLog("Call D_DOMENUOPTION selector successfully\n");
    return 1;
}

int32_t CPluginHost::DoMenuOption(const MenuOption& option, PageHeader* header) {
    switch (option.kind) {
        case kMenuRunOption:
            // DDoMenuOption returns 1 for success, while this method returns a status where 0 is
            // success, hence the reversal.
            return DDoMenuOption(option.id) ? 0 : 1;
        case kMenuAdvance:
            return OutFeedPage(header, option.value, 0);
        case kMenuCut:
            return OutFeedPage(header, 0.0f, 1);
        case kMenuAdvanceAndCut:
            return OutFeedPage(header, option.value, 1);
        default:
            // Separators and unknown kinds do nothing and count as success.
            return 0;
    }
}

}  // namespace engine
