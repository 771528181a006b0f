// The output server's side of the plug-in interface: finding the plug-in libraries and the
// device types they drive, loading one library, attaching it to a device, holding its
// records and settings, and sending pages through its band ring.
//
// One host exists per process (the device store owns it). Scans, attach and menu commands
// run on the user-interface thread, page output on the job thread; the callers keep these
// uses apart. Every selector call is written to the debug log "tovra.log" in the program
// folder while logging is on; message boxes go through the platform's message service with
// the captions "DevOut" (errors) and "Debug" (loading warnings).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/library.h"
#include "plugin_api/plugin_interface.h"

namespace engine {

// Band-fill callback of a page: with a band, write `lines` page lines beginning with
// `firstLine` into it (line i at i x dataWidth / 8 bytes) and return 0, or non-zero to
// abandon the page; with a null band and 0 lines the page has been produced and the host
// waits for the plug-in: 0 goes on, non-zero abandons the page. Called only on the thread
// that called OutPage.
using BandFillCallback = int32_t (*)(uint8_t* band, int32_t firstLine, int32_t lines,
                                     int32_t linesConsumed, void* context);

// A device type found by the scan: the library that drives it and whether the name came from
// a plug-in that lists several device types (D_FIND_DEVICE_TYPE).
struct PluginDeviceType {
    std::string libraryPath;
    int32_t multiDevice = 0;
};

class CPluginHost {
  public:
    // Status of a page that the host could not send, or that was abandoned.
    static constexpr int32_t kStatusHostFailure = 0x4000;
    // Enumerations of a plug-in (device types, raster formats, menu options) stop here.
    static constexpr int32_t kMaxEnumeration = 256;

    // Pauses and bounds of the waits of page output, in milliseconds.
    struct Timing {
        int32_t pollMs = 250;                  // between polls of a busy or recovering plug-in
        int32_t settleMs = 2000;               // D_IDLE after a transient error is over
        int32_t waitLimitMs = 30 * 60 * 1000;  // the longest any one wait may last
    };

    CPluginHost(std::string_view pluginRootFolder, int32_t checkVersion);
    ~CPluginHost();
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // --- Loading, attach and device scan

    // Loads the library that drives `deviceTypeName` and runs the attach sequence; 1 attached,
    // 0 failed (the library may stay loaded until the next Attach or Detach).
    int Attach(std::string_view deviceTypeName, std::string_view deviceName, int32_t debug);
    // Unloads; safe when nothing is loaded.
    void Detach();
    // Adds the name of every device type that the plug-ins below "DEVICES\" drive, each at
    // the head of the list.
    void ScanDeviceFolder(std::list<std::string>& names);
    int FindDevice(std::string_view deviceTypeName, PluginDeviceType& entry);
    int32_t IsMultiDevice(std::string_view deviceTypeName) const;
    int GetCapabilities(plugin_api::DeviceCapabilities& out) const;
    int32_t GetStioDataSize() const { return m_nStioSize; }
    int GetStioData(void* buffer, int32_t size) const;
    int SetStioData(const void* buffer, int32_t size);
    const uint8_t* GetStioDataBlock() const { return m_stio.get(); }
    int32_t GetStioTemplateSize() const { return m_nTemplateSize; }
    const uint8_t* GetStioTemplate() const { return m_template.get(); }

    int LoadPlugin(std::string_view libraryPath);
    void ScanForPlugins(const std::string& folder, std::list<std::string>& names, int depth = 0);
    void ProbePlugin(const std::string& libraryPath, std::list<std::string>& names);

    // --- Menu options

    int LoadMenuOptions();
    int GetMenuOptionCount(int32_t& count, int32_t& defaults) const;
    int CopyMenuOptions(plugin_api::MenuOption* buffer) const;
    // 0 success, non-zero failure.
    int32_t DoMenuOption(const plugin_api::MenuOption& option, plugin_api::PageHeader* header);
    int DDoMenuOption(int32_t id);

    // --- Page output

    int PrepareJob(plugin_api::RasterFormat& format, void** privateData);
    // The status of the page: 0 sent; the plug-in's worst d_error when it reported an error
    // class; 0x4000 when the host could not send the page or abandoned it.
    int32_t OutPage(plugin_api::PageHeader* header, uint8_t* buffer, size_t size,
                    int32_t bandsWanted, int32_t linesPerBand, BandFillCallback fill, void* context,
                    int32_t preFill, int32_t idleTime);
    int32_t OutFeedPage(plugin_api::PageHeader* header, float inches, int32_t cut);
    int EndJob();

    // The job's cancel flag (Stop Printing), watched by every wait of page output; null for
    // none.
    void SetCancelFlag(const std::atomic<int32_t>* flag) { m_pCancel = flag; }
    void SetTiming(const Timing& timing) { m_timing = timing; }

    // Selector wrappers: 1 success, 0 failure.
    int DOpen();
    int DOutput();
    int DIdle();
    int DClose(int32_t abort);
    int DOpenEndJob();
    int DCloseEndJob();
    int DClearError();
    void DErrorText();
    int DLibSelect();
    int DWhichRasterFormat(plugin_api::RasterFormat& format);
    int DSelectorSupport(uint32_t selector);

    void InitPageHeader(plugin_api::PageHeader* header);
    void InitFeedPageHeader(plugin_api::PageHeader* header, float inches, int32_t cut);
    int IsErrorPending();
    void IdleFor();
    // 2 the error is over, 3 fatal, 0 another class followed.
    int RecoverFromError();
    int ClosePage(int32_t abort);

    // --- State

    int IsLoaded() const { return m_bLoaded; }
    int IsInitialised() const { return m_bInitialised; }
    // 1 once a page was sent in the current job: set on the job thread by page output, read
    // on the user-interface thread when device activation or shutdown ends the job.
    int32_t GetJobOpen() const { return m_bJobOpen.load(std::memory_order_acquire); }
    int32_t GetLastErrorCode() const { return m_nLastError; }
    const std::string& GetErrorText() const { return m_strErrorText; }
    const std::string& GetDeviceTypeName() const { return m_strDeviceTypeName; }
    const std::string& GetLibraryPath() const { return m_strLibraryPath; }
    const std::string& GetRootFolder() const { return m_strRootFolder; }
    const char* GetDeviceName() const { return m_deviceName; }
    int32_t GetRasterFormatCount() const { return m_nRasterFormatCount; }
    int32_t GetRasterFormatVersion() const { return m_nRasterFormatVersion; }
    void SetRasterFormatVersion(int32_t version) { m_nRasterFormatVersion = version; }
    void SetMapDialogFont(int32_t flag) { m_bMapDialogFont = flag; }
    plugin_api::PluginDevice& Device() { return m_device; }
    const plugin_api::PluginDevice& Device() const { return m_device; }

  private:
    uint16_t Call(uint32_t selector, void* params);
    void HandleOutputErrCode();
    int PrepareBuf(uint8_t* buffer, size_t size, int32_t bandsWanted, int32_t linesPerBand,
                   BandFillCallback fill, void* context, int32_t preFill);
    int FillBand(BandFillCallback fill, void* context);
    void ClearOldError();
    void SetJobOpen(int32_t open) { m_bJobOpen.store(open, std::memory_order_release); }
    // A selector call failed: its message box, and its text kept for the page.
    void Fail(const std::string& text);
    // A wait of page output must stop: the job was cancelled, or the wait has lasted too long
    // (the page then keeps its error text when `keepText` is set).
    bool WaitMustStop(int64_t startMs, bool keepText = false);
    bool Cancelled();
    // The host gives up the page: it is closed as aborted and reported as failed.
    void Abandon(const std::string* text);
    int32_t PageStatus() const;
    // Closes the page (aborted when it had an error or was given up) and gives its status.
    int32_t FinishPage();
    void PageCompleted();
    int IdentifyAndInitialise(bool showBoxes);
    // The device type name the plug-in wrote into the capabilities, terminated.
    std::string DeviceTypeName();

    plugin_api::PluginEntry m_pEntry = nullptr;
    int32_t m_bLoaded = 0;
    int32_t m_bInitialised = 0;
    win::HMODULE m_hModule = nullptr;
    std::string m_strDeviceTypeName;
    int32_t m_nLastError = 0;
    std::atomic<int32_t> m_bJobOpen{0};
    std::string m_strErrorText;  // at most 255 characters
    std::string m_strRootFolder;
    std::string m_strLibraryPath;
    int32_t m_nBandsHanded = 0;
    plugin_api::PluginDevice m_device{};
    plugin_api::DeviceCapabilities m_capabilities{};
    plugin_api::DeviceDefaults m_defaults{};
    plugin_api::DialogDefinition m_dialogDefinition{};
    int32_t m_nRasterFormatCount = -1;
    int32_t m_nStioSize = 0;
    int32_t m_nTemplateSize = 0;
    std::unique_ptr<uint8_t[]> m_stio;
    std::unique_ptr<uint8_t[]> m_template;
    std::unique_ptr<plugin_api::DialogObject[]> m_dialogObjects;
    std::vector<plugin_api::MenuOption> m_menuOptions;
    int32_t m_bMenuDefaults = 0;
    char m_deviceName[100] = {};
    int32_t m_bVersionCheck = 0;
    int32_t m_nIdleTime = 0;
    // Device types in the order first found; a name found again takes the later library.
    std::vector<std::pair<std::string, PluginDeviceType>> m_deviceTypes;
    int32_t m_bMapDialogFont = 0;
    int32_t m_nRasterFormatVersion = plugin_api::kRasterFormatVersion;
    char m_rasterBuffers[3][plugin_api::kRasterFormatBufferSize] = {};

    // The ring as the host set it up for the current page (the plug-in may write the copies
    // in PluginDevice; the host indexes with these).
    int32_t m_nBandCount = 0;
    int32_t m_nLinesPerBand = 0;
    int32_t m_nNextFillBand = 0;
    int32_t m_nLinesProduced = 0;
    int32_t m_nImageHeight = 0;
    const std::atomic<int32_t>* m_pCancel = nullptr;
    Timing m_timing;
    int32_t m_nFreeBands = 0;
    int32_t m_bAbandoned = 0;
    int32_t m_bCancelled = 0;
    std::string m_strFailedCall;  // message of the last selector call that failed
};

// The program's shared text of pending log lines: a zero-terminated buffer of
// kSharedTextBufferSize bytes in the design, so `text` holds at most kSharedTextBufferSize - 1
// characters. Worker threads append to it and the main thread reads and empties it: each
// holds `mutex` while it does.
constexpr size_t kSharedTextBufferSize = 131072;
struct SharedTextBuffer {
    std::mutex mutex;
    std::string text;
};

// Moves the host's message buffer (the plug-in messages of D_LIB_SELECT) to the end of
// `buffer`'s text, holding `buffer`'s lock: as much as the room left in a buffer of `limit`
// bytes with its terminator allows (limit - 1 - the text's length). What does not fit stays
// in the host's buffer, ahead of later messages, for the next fetch.
void FetchPluginMessage(SharedTextBuffer& buffer, size_t limit);

// Appends one formatted line to the debug log while logging is on.
void PluginLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace engine
