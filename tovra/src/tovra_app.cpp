/*
 * Runs the application from start-up to shutdown: settings, language, devices, buffers, timers and
 * log. InitInstance builds the parts in dependency order, Run hands control to the message loop,
 * and OnClose leads through CleanUpBeforeExit to the end of the loop. m_profile is the working
 * copy of the settings; BuildSettingsSnapshot passes the engine's share on and must run again when
 * its inputs change. Plug-in and hook messages gather in m_pMessageBuf until OnAddLogLine moves
 * them to the log. The job thread uses the buffers, store and queue, so it is stopped before they
 * are released.
 */
#include "tovra/tovra_app.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "engine/layout/path_mapping.h"
#include "imaging/option_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "tovra/dialogs/cassette_mgr_dlg.h"
#include "tovra/dialogs/system_config_dlg.h"
#include "tovra/strings.h"
#include "ui/select_dialogs.h"

namespace tovra {
namespace {

int Box(const std::string& text, uint32_t type = win::MB_OK) {
    return win::MessageBox(nullptr, text, win::GetAppName(), type);
}

}  // namespace

// Skips a two-character prefix and reads the digits after it: "RC6080916" gives 6080916. Reading
// stops at the first non-digit. A text of two characters or fewer, or a number beyond 32 bits,
// gives 0.
int32_t LanguageVersionNumber(const std::string& version) {
    if (version.size() <= 2)
        return 0;
    long long v = std::strtoll(version.c_str() + 2, nullptr, 10);
    if (v > INT32_MAX || v < INT32_MIN)
        return 0;
    return static_cast<int32_t>(v);
}

CTovraApp::CTovraApp() {
    // Comes first so that the program's texts are registered before a message box needs one.
    RegisterTovraStrings();
    m_pMessageBuf = std::make_unique<engine::SharedTextBuffer>();
    m_strProgramDir = win::GetProgramDir();
    win::EnsureDirectory(m_strProgramDir);
    m_calibList.Load(m_strProgramDir + "Config\\Calibrate");
}

CTovraApp::~CTovraApp() {
    // Needed here too, since the object can be destroyed without CleanUpBeforeExit having run, for
    // example after InitInstance returned false. It does nothing when no thread is set.
    StopJobThread();
    // The pipeline holds the device store and its host: it goes first.
    m_pRipOut.reset();
    m_pVarnhold.reset();
    m_dlgOutputLog.reset();
    // This dialog holds a raw pointer to the device store, so it goes before the store.
    m_pDeviceSetupDlg.reset();
    m_pDeviceSetupMgrDlg.reset();
    m_pHooks.reset();  // it answers about the queue
    m_pQueueManager.reset();
    m_pDeviceStore.reset();
}

// ---- Start-up

bool CTovraApp::InitInstance() {
    // 1-2: the start-up box and the command line have no part without a display.
    // 3: one instance per program folder.
    if (!m_instanceLock.Acquire(m_strProgramDir)) {
        // No language pack has been applied yet at this point, so the text is not in the user's
        // chosen language.
        Box(TovraString(IDS_ALREADY_RUNNING));
        return false;
    }
    // 4-5: the program folder; sockets need no start-up here.
    m_strProgramDir = win::GetProgramDir();
    // 6.
    LoadLanguage();
    // 9: the program section and the temp folder.
    ReadProgramSettings();
    m_strTempPath = win::GetTempPath();
    // 11: devices.
    m_pDeviceSetupDlg = std::make_unique<CDeviceSetupDlg>(kModeApp, nullptr);
    m_pDeviceSetupMgrDlg = std::make_unique<CDeviceSetupMgrDlg>();
    m_pDeviceSetupMgrDlg->LoadDevices();
    m_pDeviceSetupMgrDlg->GetDeviceFolders(m_arrDeviceFolders);
    // Creates the device store and links it to m_pDeviceSetupDlg, so it must follow the creation
    // of that dialog and precede SelectDevice, which attaches through the store.
    ApplySystemConfig();
    m_strCurDevName = win::AppGetProfileString(kSystemSection, "CurDevName", "");
    // The name is taken aside and cleared, so a stored device that no longer exists leaves the
    // current name empty. SelectDevice sets it again when the device is found.
    const std::string wanted = m_strCurDevName;
    m_strCurDevName.clear();
    SelectDevice(wanted.c_str());
    // 12.
    m_bEnableOpen = 1;
    m_bEnableFilmOutput = 1;
    m_bEnableSetup = 1;
    m_bEnableStopPrinting = 0;
    // 13.
    m_pQueueManager = std::make_unique<engine::CQueueManager>(GetQueueSettings());
    // 10, once the queue it answers about exists.
    LoadHookLibrary();
    m_strComputerName = win::ComputerName();
    // 14.
    engine::BuildNetworkDriveTables(m_driveTables);
    // ApplySystemConfig has built a snapshot already, but before the computer name and the drive
    // tables were known.
    BuildSettingsSnapshot();
    // 15: the main window's start-up.
    StartFrame();
    // 16.
    UpdateDeviceMenu();
    // 17.
    if (!StartVarnhold())
        return false;
    // Reached only when StartVarnhold agreed; its refusal makes the whole start-up fail although
    // the frame is already up.
    return true;
}

// The flags copied out of m_profile are the live ones: they may change while running, and
// CleanUpBeforeExit writes several of them back from these members.
void CTovraApp::ReadProgramSettings() {
    m_profile = ReadAllProfileValues();
    m_bRemoveSrc = m_profile.removeSrc;
    m_bAutoStart = m_profile.autoStart;
    m_bDisableOutput = m_profile.disableOutput;
    m_nJobSequence = m_profile.jobSequence;
}

namespace {

// What the hook library is told of the devices: the device list read afresh, and the current
// device.
class AppHookProgram : public engine::HookProgram {
  public:
    explicit AppHookProgram(const CTovraApp& app) : app_(app) {}
    std::vector<engine::HookDevice> LoadDeviceList() override {
        CDeviceSetupMgrDlg list;
        list.LoadDevices();
        std::vector<engine::HookDevice> devices;
        for (const auto& e : list.Entries())
            devices.push_back({e->name, e->pollingEnable != 0});
        return devices;
    }
    std::string GetCurrentDeviceName() override { return app_.m_strCurDevName; }

  private:
    const CTovraApp& app_;
};

}  // namespace

void CTovraApp::LoadHookLibrary() {
    // The hooks receive the program object, the queue and the message buffer by reference, so
    // those must exist before this call and stay until Free. The callback posts to the loop and so
    // does not touch the log dialog itself.
    m_pHookProgram = std::make_unique<AppHookProgram>(*this);
    m_pHooks =
        std::make_unique<engine::CDeviceHooks>(*m_pHookProgram, *m_pQueueManager, *m_pMessageBuf,
                                               [this] { m_loop.Post([this] { OnAddLogLine(); }); });
    m_pHooks->Load(m_strProgramDir, m_profile.zmPluginName);
}

void CTovraApp::StartFrame() {
    m_pJobLog = std::make_unique<engine::JobLog>(engine::JobLogPath(m_strProgramDir));
    m_dlgOutputLog = std::make_unique<ui::COutputLogDlg>(*m_pJobLog, &m_loop);
    m_dlgOutputLog->OnInitDialog(m_profile.keepLogDays);
    m_pQueueManager->Init(m_strProgramDir, nullptr);
    // From here on ActivateDevice refreshes the menu and the log. The device selected during
    // InitInstance came earlier, which is why start-up calls UpdateDeviceMenu and OnAddLogLine
    // itself.
    mainWindow_ = true;
    m_loop.SetTimer(kDiskSpaceTimer, kDiskSpaceTimerMs, [this] { OnDiskSpaceTimer(); });
    if (m_pDeviceStore && m_pDeviceStore->GetHost())
        engine::FetchPluginMessage(*m_pMessageBuf, engine::kSharedTextBufferSize);
    OnAddLogLine();
    // OnStartPolling is a toggle, so this starts polling only because it is still off.
    if (m_bAutoStart)
        OnStartPolling();
}

// Reads the settings as raw strings, with the computer name as the default login name, and lets
// LoadSettings interpret them. A false result ends InitInstance.
bool CTovraApp::StartVarnhold() {
    engine::VarnholdProfileStrings strings;
    strings.isEnableVarnhold = win::AppGetProfileString(kProgramSection, "IsEnableVarnhold", "");
    strings.varnholdPort = win::AppGetProfileString(kProgramSection, "VarnholdPort", "");
    strings.loginUserName =
        win::AppGetProfileString(kProgramSection, "LoginUserName", win::ComputerName());
    strings.varnholdIPAddress = win::AppGetProfileString(kProgramSection, "VarnholdIPAddress", "");
    m_dlgVarnhold.LoadSettings(strings);
    // The callback only posts the close, so it returns to the client before OnClose runs.
    m_pVarnhold = std::make_unique<engine::VarnholdClient>(m_loop, [this] { RequestClose(); });
    return engine::VarnholdStartUp(*m_pVarnhold, m_dlgVarnhold.Settings());
}

int CTovraApp::Run() {
    return m_loop.Run();
}

// ---- Language

void CTovraApp::LoadLanguage() {
    // An empty value means no language was ever chosen, and "Default" keeps the built-in texts.
    // Another value names a pack, which is applied only if its version and product match this
    // program.
    const std::string value = win::AppGetProfileString(kProgramSection, "Language", "");
    if (value.empty()) {
        std::string chosen;
        if (services_.selectLanguage && services_.selectLanguage(chosen)) {
            // Stored before the exit, because the next start reads the choice from the profile.
            // Without a choice the value stays empty and the question returns at the next start.
            win::AppWriteProfileString(kProgramSection, "Language", chosen);
            Box(TovraString(IDS_RESTART_LANGUAGE));
            std::exit(0);
        }
        return;
    }
    if (win::EqualNoCase(value, "Default"))
        return;
    std::vector<std::pair<uint32_t, std::string>> pack;
    if (!ui::CSelectLanguageDlg::ReadLanguagePack(value, pack)) {
        Box(TovraString(IDS_CANT_ACCESS_FILE, value));
        return;
    }
    // Takes the first entry with the id. When there is none, out keeps its value, so product and
    // version stay empty for the tests below.
    auto packText = [&](uint32_t id, std::string& out) {
        for (const auto& [k, text] : pack)
            if (k == id) {
                out = text;
                return true;
            }
        return false;
    };
    // Read from the built-in table, so the comparison does not depend on texts that have been
    // replaced.
    const std::string ownVersion = OwnString(IDS_VERSION);
    const std::string ownProduct = OwnString(IDS_PRODUCT);
    std::string version, product, language;
    packText(IDS_VERSION, version);
    packText(IDS_PRODUCT, product);
    // Versions compare by number, so the two-character prefix does not count. A pack without a
    // version yields 0, which differs from the program's 6080916, and is refused.
    if (LanguageVersionNumber(version) == LanguageVersionNumber(ownVersion) &&
        win::EqualNoCase(product, ownProduct)) {
        // Removes earlier overrides first, so texts from two packs cannot mix.
        win::ClearStringOverrides();
        for (const auto& [id, text] : pack)
            win::SetStringOverride(id, text);
        languageLoaded_ = true;
        return;
    }
    std::string text;
    // A refused pack may still supply the message, so the user can read it in that language.
    // Otherwise the built-in short text is used.
    if (packText(IDS_LANGUAGE_MISMATCH, text)) {
        if (!packText(IDS_LANGUAGE_NAME, language))
            language = " ";
        // Each call fills the first marker left, so the order of these four calls must follow the
        // text: file, product, version, language.
        text = FillPercentS(text, value);
        text = FillPercentS(text, product.empty() ? " " : product);
        text = FillPercentS(text, version.empty() ? " " : version);
        text = FillPercentS(text, language);
    } else {
        text = FillPercentS(OwnString(IDS_LANGUAGE_MISMATCH_SHORT), value);
    }
    Box(text);
}

// Unlike the first choice in LoadLanguage, this does not end the program; the new language is read
// at the next start.
void CTovraApp::OnSelectLanguage() {
    std::string chosen;
    if (services_.selectLanguage && services_.selectLanguage(chosen)) {
        win::AppWriteProfileString(kProgramSection, "Language", chosen);
        Box(TovraString(IDS_RESTART_LANGUAGE));
    }
}

// ---- Settings

bool CTovraApp::ResizeBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& currentKB,
                             int64_t wantedKB) {
    // An unchanged size keeps the block and its contents. After a failure the pointer is null, so
    // asking for the same size tries again.
    if (buffer && wantedKB == currentKB)
        return true;
    // The old block goes first so that the two large blocks never exist together. The price is
    // that a failure leaves no buffer and a size of 0.
    buffer.reset();
    currentKB = 0;
    if (wantedKB <= 0 || wantedKB > kMaxBufferKB)
        return false;
    // nothrow gives a null pointer to test in place of an exception. The default page buffer of
    // 100000 KB comes to 102400000 bytes, and its contents start uninitialised.
    buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(wantedKB) * 1024]);
    if (!buffer)
        return false;
    currentKB = wantedKB;
    return true;
}

// Reads the stored settings through a dialog object that is never shown, copies them into
// m_profile and brings buffers, device store and snapshot into line. Returns -1 if a buffer could
// not be had, but still carries out the remaining steps.
int CTovraApp::ApplySystemConfig() {
    CSystemConfigDlg dlg;
    dlg.Load();
    bool restart = false;
    ProfileValues& p = m_profile;
    p.checkVersion = dlg.m_nCheckVersion;
    p.jobBal = dlg.m_nJobBal;
    p.popupErr = dlg.m_nPopupErr;
    p.resetDriver = dlg.m_nResetDriver;
    p.idleDelayTime = static_cast<int32_t>(dlg.m_uIdleDelayTime);
    p.unit = dlg.m_nPreferUnit;
    p.useUNCPathName = dlg.m_nUseUNCPathName;
    p.bandSize = static_cast<int32_t>(dlg.m_uBandSize);
    p.pollingTime = static_cast<int32_t>(dlg.m_uPollingTime);
    // The comparison must come before the assignment below, or it would compare the new value with
    // itself. On the first call there is no store, so no restart is asked for.
    if (m_pDeviceStore && dlg.m_nAdvancedRaster != p.advancedRasterVersion)
        restart = true;
    p.advancedRasterVersion = dlg.m_nAdvancedRaster;
    if (m_pDeviceStore && !win::EqualNoCase(dlg.m_strRipSWDir, p.ripSWDir))
        restart = true;
    p.ripSWDir = dlg.m_strRipSWDir;
    p.isLocalCopy = dlg.m_nIsLocalCopy;
    p.localDisk = dlg.m_strLocalDisk;
    p.pageBufSize = static_cast<int32_t>(dlg.m_uPageBufSize);
    p.printerBufSize = static_cast<int32_t>(dlg.m_uPrinterBufSize);
    // OnSystemConfig works this number out from the page buffer size; 3 applies until it has been
    // stored.
    p.numBandsInPageBuf = win::AppGetProfileInt(kProgramSection, "NumBandsInPageBuf", 3);

    int result = 0;
    // The sizes are KB as unsigned numbers; the byte counts are worked out in 64 bits and
    // bounded, and a size is kept only when its buffer was had.
    if (!ResizeBuffer(m_pPageBuf, m_nPageBufSize, dlg.m_uPageBufSize)) {
        Box(TovraString(IDS_MEMORY_ALLOCATE_ERROR));
        result = -1;
    }
    if (!ResizeBuffer(m_pPrinterBuf, m_nPrinterBufSize, dlg.m_uPrinterBufSize)) {
        // When both buffers fail, the user sees one message, not two.
        if (result == 0)
            Box(TovraString(IDS_MEMORY_ALLOCATE_ERROR));
        result = -1;
    }
    if (!m_pDeviceStore) {
        // The store takes these values when it is built and is not rebuilt while running. A later
        // change of folder or raster version therefore goes through the restart branch.
        m_pDeviceStore = std::make_unique<engine::CDeviceStore>(p.ripSWDir, p.checkVersion,
                                                                p.advancedRasterVersion);
        if (m_pDeviceSetupDlg)
            m_pDeviceSetupDlg->m_pDeviceStore = m_pDeviceStore.get();
    } else if (restart) {
        Box(TovraString(IDS_RESTART_SETTING), win::MB_ICONEXCLAMATION);
        RequestClose();
    }
    BuildSettingsSnapshot();
    return result;
}

// Fills a fresh object and hands it over in one step at the end. Call it again after a change to
// m_profile, the computer name, the drive tables or the current device.
void CTovraApp::BuildSettingsSnapshot() {
    engine::EngineSettings s;
    const ProfileValues& p = m_profile;
    s.layout.useUNCPathName = p.useUNCPathName;
    s.layout.macPath = win::AppGetProfileString(kMacPathMapSection, "MACPath", "");
    s.layout.winPath = win::AppGetProfileString(kMacPathMapSection, "WINPath", "");
    s.layout.computerName = m_strComputerName;
    s.layout.drives = m_driveTables;
    s.output.debug = p.debug;
    s.output.numBandsInPageBuf = p.numBandsInPageBuf;
    s.output.preFill = p.preFill;
    s.output.ripSWDir = p.ripSWDir;
    s.output.checkVersion = p.checkVersion;
    s.output.advancedRasterVersion = p.advancedRasterVersion;
    s.output.bandSize = p.bandSize;
    s.output.idleDelayTime = p.idleDelayTime;
    s.output.printerBufSize = p.printerBufSize;
    s.output.pageBufSize = p.pageBufSize;
    // Retry settings live in a profile section named after the device; with no device selected
    // they stay empty.
    if (!m_strCurDevName.empty()) {
        s.retryCode = win::AppGetProfileString(m_strCurDevName, "RetryCode", "");
        s.retryCount = win::AppGetProfileString(m_strCurDevName, "RetryCount", "");
        s.retrySleep = win::AppGetProfileString(m_strCurDevName, "RetrySleep", "");
    }
    m_settings.Apply(std::move(s));
}

engine::QueueSettings CTovraApp::GetQueueSettings() const {
    engine::QueueSettings q;
    // Only the first character counts, and an empty setting becomes the zero character.
    q.dupDelimeter = m_profile.dupDelimeter.empty() ? '\0' : m_profile.dupDelimeter[0];
    return q;
}

engine::VarnholdSettings CTovraApp::GetVarnholdSettings() const {
    return m_dlgVarnhold.Settings();
}

engine::PageCheckSettings CTovraApp::GetPageCheckSettings() const {
    engine::PageCheckSettings c;
    // Layout comes from the last snapshot, while the other values come from the current members.
    c.layout = Settings()->layout;
    c.compression = GetCompressionCode();
    c.colorType = m_rasterFormat.colorType;
    c.noTimeDiff = m_nNoTimeDiff;
    c.localDisk = m_profile.localDisk;
    // A pointer to the application's own list, so the returned settings must not be used after the
    // application is gone.
    c.calibrations = &m_calibList;
    return c;
}

int32_t CTovraApp::GetCompressionCode() const {
    return imaging::CompressionFromName(m_profile.compression);
}

void CTovraApp::OnSystemConfig() {
    CSystemConfigDlg dlg;
    m_bSetupDialogOpen = 1;
    dlg.Load();
    // Without a dialog service the answer counts as Cancel and nothing is stored.
    const int answer = services_.runSystemConfig ? services_.runSystemConfig(dlg) : IDCANCEL;
    if (answer == IDOK) {
        if (!dlg.Save())
            Box(TovraString(IDS_CANT_ACCESS_FILE, win::GetAppProfilePath()));
        // Must be written before ApplySystemConfig, which reads it back from the profile along
        // with the values Save has just stored.
        win::AppWriteProfileInt(kProgramSection, "NumBandsInPageBuf",
                                NumBandsInPageBuf(dlg.m_uPageBufSize));
        ApplySystemConfig();
    }
    m_bSetupDialogOpen = 0;
}

// ---- Devices

void CTovraApp::ReloadDeviceList() {
    // Reads the devices afresh and refills the folder list from them. The menu names are not
    // touched; UpdateDeviceMenu does that.
    m_pDeviceSetupMgrDlg = std::make_unique<CDeviceSetupMgrDlg>();
    m_pDeviceSetupMgrDlg->LoadDevices();
    m_pDeviceSetupMgrDlg->GetDeviceFolders(m_arrDeviceFolders);
}

// Returns -1 for a null, empty or unknown name and leaves the current device as it was.
int CTovraApp::SelectDevice(const char* name) {
    if (!name || !*name || !m_pDeviceSetupMgrDlg)
        return -1;
    DeviceListEntry* entry = nullptr;
    if (!m_pDeviceSetupMgrDlg->FindDevice(name, &entry) || !entry)
        return -1;
    // Takes the spelling from the list, not from the caller. It is set before ActivateDevice
    // because the snapshot built there looks up the retry settings under this name.
    m_strCurDevName = entry->name;
    ActivateDevice(m_strCurDevName.c_str());
    m_bCopyAfterOutput = entry->isCopyPLYTo;
    m_strCopyAfterOutputDir = entry->copyPLYTo;
    return 0;
}

// Null only marks the store as detached. A new name loads the device's settings into the members,
// closes an open job and attaches the plug-in. Repeating the last name skips that work unless
// m_bForceActivate is set.
void CTovraApp::ActivateDevice(const char* name) {
    engine::CDeviceStore* store = m_pDeviceStore.get();
    if (!name) {
        if (store)
            store->SetAttached(0);
    } else if (!win::EqualNoCase(name, lastDevice_) || m_bForceActivate) {
        lastDevice_ = name;
        CDeviceSetupDlg& dev = *m_pDeviceSetupDlg;
        dev.m_pDeviceStore = store;
        dev.LoadDevice(name);
        m_strPollingDir = dev.m_strPollingDir;
        m_nAllowStopStart = dev.m_nAllowStopStart;
        {
            CCassetteMgrDlg cassettes(m_profile.unit);
            m_nCassetteNo = cassettes.GetCassetteNumber(dev.m_strCassetteName);
        }
        m_nFolioInverse = dev.m_nFolioInverse;
        m_nFolioMirror = dev.m_nFolioMirror;
        m_nFoilioRotate = dev.m_nFoilioRotate;
        m_strCaliFile = dev.m_proofing.m_strCaliName;
        // atoi gives 0 for an empty or non-numeric text.
        m_nPrfDpi = std::atoi(dev.m_proofing.m_strPrfDpi.c_str());
        m_nExtProof = dev.m_proofing.m_nExtProof;
        m_nNoTimeDiff = dev.m_proofing.m_nNoTimeDiff;
        m_nPassCali = dev.m_proofing.m_nPassCali;
        m_nWaitCantrel = dev.m_proofing.m_nWaitCantrel;
        m_fBottomMargin = static_cast<float>(dev.m_pageLayout.m_dBottomMargin);
        m_fLeftMargin = static_cast<float>(dev.m_pageLayout.m_dLeftMargin);
        m_fRightMargin = static_cast<float>(dev.m_pageLayout.m_dRightMargin);
        m_fTopMargin = static_cast<float>(dev.m_pageLayout.m_dTopMargin);
        m_fMediaLength = static_cast<float>(dev.m_pageLayout.m_dMediaLength);
        m_fMediaWidth = static_cast<float>(dev.m_pageLayout.m_dMediaWidth);
        m_nCenterWidth = dev.m_pageLayout.m_nCenterWidth;
        m_nCenterHeight = dev.m_pageLayout.m_nCenterHeight;
        m_nIsCutAfterPage = dev.m_media.m_nCutAfterPage;
        m_nCutAfterPages = dev.m_media.m_nCutAfterPages;
        m_exposureTable = dev.m_exposure.m_table;

        std::string type, address;
        engine::PseudoDevEntry* pseudo = nullptr;
        // If the stored device is not found, type and address stay empty, and the store ends up
        // detached below.
        if (store && store->FindPseudoDevice(dev.m_strStoredDevice, &pseudo) == 0 && pseudo) {
            type = pseudo->deviceType;
            address = pseudo->address;
        }
        engine::CPluginHost* host = store ? store->GetHost() : nullptr;
        // A job prepared for the previous device is ended before the host may be attached to
        // another one.
        if (host && store->GetJobOpen()) {
            host->EndJob();
            store->SetJobOpen(0);
        }
        if (store && host) {
            // Two devices with the same type and address can share the attachment, so Attach is
            // skipped. An empty type, a forced activation or a detached store rules this out.
            if (!type.empty() && type == lastDeviceType_ && address == lastAddress_ &&
                !m_bForceActivate && store->GetAttached()) {
                store->SetAttached(1);
            } else if (!type.empty() && host->Attach(type, address, m_profile.debug == 1)) {
                store->SetAttached(1);
                store->m_strAttachedName = dev.m_strStoredDevice;
                store->m_strAttachedType = type;
                store->m_strAttachedAddress = address;
            } else {
                store->SetAttached(0);
            }
            if (store->GetAttached()) {
                // The configuration goes to the plug-in before PrepareJob, and only when it was
                // loaded and is not empty.
                if (store->LoadDeviceConfig(name) == 1 && !store->GetConfig().empty())
                    host->SetStioData(store->GetConfig().data(),
                                      static_cast<int32_t>(store->GetConfig().size()));
                // The job counts as open only if the plug-in prepared it, so the next activation
                // calls EndJob only for a job that was prepared.
                if (host->PrepareJob(m_rasterFormat, &m_pPluginPrivate))
                    store->SetJobOpen(1);
                engine::FetchPluginMessage(*m_pMessageBuf, engine::kSharedTextBufferSize);
            }
        }
        // Remembered after a failed attach as well. The reuse test also asks GetAttached, so a
        // later activation tries Attach again.
        lastDeviceType_ = type;
        lastAddress_ = address;
        BuildSettingsSnapshot();
    }
    if (mainWindow_) {
        UpdateDeviceMenu();
        m_loop.Post([this] { OnAddLogLine(); });
    }
    // The force flag serves one call and is cleared on every path, also for null.
    m_bForceActivate = 0;
}

void CTovraApp::UpdateDeviceMenu() {
    m_deviceMenuNames.clear();
    if (m_pDeviceSetupMgrDlg)
        m_pDeviceSetupMgrDlg->GetDeviceList(m_deviceMenuNames);
    m_pMenuOptions.clear();
    engine::CPluginHost* host = m_pDeviceStore ? m_pDeviceStore->GetHost() : nullptr;
    if (host && m_pDeviceStore->GetAttached()) {
        int32_t count = 0, defaults = 0;
        if (host->GetMenuOptionCount(count, defaults) && count > 0) {
            // Both ends of the id range count, hence the + 1. Options beyond the range have no
            // menu id and are dropped.
            const int32_t n = std::min<int32_t>(count, kPluginMenuLast - kPluginMenuFirst + 1);
            // CopyMenuOptions is given no length, so the array must have room for the full count,
            // even though only the first n entries are kept.
            std::vector<plugin_api::MenuOption> all(static_cast<size_t>(count));
            if (host->CopyMenuOptions(all.data()))
                m_pMenuOptions.assign(all.begin(), all.begin() + n);
        }
    }
}

void CTovraApp::OnPluginMenuOption(int id) {
    // The id's offset is the position in m_pMenuOptions. That list is empty while no device is
    // attached, so such ids are ignored.
    const int index = id - kPluginMenuFirst;
    if (index < 0 || index >= static_cast<int>(m_pMenuOptions.size()))
        return;
    const plugin_api::MenuOption& option = m_pMenuOptions[static_cast<size_t>(index)];
    if (option.kind == 0)
        return;
    engine::CPluginHost* host = m_pDeviceStore ? m_pDeviceStore->GetHost() : nullptr;
    plugin_api::DeviceCapabilities caps{};
    // Only the success of this call matters here; the capabilities themselves are not used.
    if (!host || !host->GetCapabilities(caps)) {
        Box("Cannot get the device capabilities", win::MB_ICONEXCLAMATION);
        return;
    }
    plugin_api::PageHeader header{};
    if (!host->DoMenuOption(option, &header)) {
        // strnlen stops at the end of the array, so a text that fills it without a closing zero is
        // still read within bounds.
        std::string text(option.text, strnlen(option.text, sizeof option.text));
        Box(text + " -->Fail", win::MB_ICONEXCLAMATION);
    }
}

void CTovraApp::OnSelectDeviceMenu(int id) {
    const int index = id - kSelectDeviceMenuFirst;
    if (index < 0 || index >= static_cast<int>(m_deviceMenuNames.size()))
        return;
    // A copy of at most 256 characters, which stays valid while ActivateDevice has the menu names
    // rebuilt.
    std::string name = m_deviceMenuNames[static_cast<size_t>(index)].substr(0, 256);
    SelectDevice(name.c_str());
}

// ---- Timers and the log

void CTovraApp::OnStartPolling() {
    // Works as a switch: each call stops polling if it runs and starts it otherwise.
    if (m_bPolling) {
        m_bPolling = 0;
        // With a job still running, setup stays locked, and OnProgressTimer releases it when the
        // job is done.
        if (!m_bJobRunning)
            m_bEnableSetup = 1;
        m_loop.KillTimer(kPollTimer);
    } else {
        // An interval of zero or less cannot drive the timer; polling stays off and the auto-start
        // flag keeps its value.
        if (m_profile.pollingTime <= 0)
            return;
        m_bPolling = 1;
        m_bEnableSetup = 0;
        // The setting is in seconds and the timer in milliseconds: 10 becomes 10000.
        m_loop.SetTimer(kPollTimer, static_cast<uint32_t>(m_profile.pollingTime) * 1000u,
                        [this] { OnPollTimer(); });
    }
    // Auto-start follows the polling state and is saved at exit, so a program closed while polling
    // resumes at its next start.
    m_bAutoStart = m_bPolling.load();
}

void CTovraApp::OnPollTimer() {
    // Covers a tick that arrives after polling was switched off.
    if (!m_bPolling) {
        m_loop.KillTimer(kPollTimer);
        return;
    }
    ++pollCount_;
    // A service set here replaces the built-in polling altogether, though the poll is still
    // counted.
    if (services_.pollHotFolders) {
        services_.pollHotFolders();
        return;
    }
    // The list has two entries for each hot folder, so 6 entries are reported as 3.
    if (m_profile.debug == 1)
        std::fprintf(stderr, "tovra: poll %llu of %zu hot folders\n",
                     static_cast<unsigned long long>(pollCount_.load()),
                     m_arrDeviceFolders.size() / 2);
    PollHotFolders();
}

void CTovraApp::OnProgressTimer() {
    // The timer keeps firing until the job reports its end; then the menu flags return to their
    // idle state.
    if (!m_bJobDone)
        return;
    m_loop.KillTimer(kProgressTimer);
    // While polling is on, setup stays locked even though the job has ended.
    if (!m_bPolling)
        m_bEnableSetup = 1;
    m_bEnableOpen = 1;
    m_bEnableFilmOutput = 1;
    m_bEnableStopPrinting = 0;
    m_bStopOutput = 0;
}

void CTovraApp::OnDiskSpaceTimer() {
    uint64_t freeBytes = 0, total = 0;
    win::GetDiskFreeSpace(m_strPollingDir.substr(0, 3), freeBytes, total);
    // The low 32 bits become whole megabytes and then gigabytes, and each unit of the high half is
    // worth 4 GB. For 5 GB free the high half is 1 and the low half 1024 MB, giving 1.0 + 4.0 =
    // 5.0.
    const double gb = static_cast<double>(static_cast<uint32_t>(freeBytes) >> 20) / 1024.0 +
                      static_cast<double>(freeBytes >> 32) * 4.0;
    if (services_.showFreeSpace)
        services_.showFreeSpace(gb);
}

void CTovraApp::OnAddLogLine() {
    std::string text;
    {
        // The lock is held only for the swap, so writers to the buffer do not wait for the dialog.
        // Text taken while there is no log dialog is dropped.
        std::lock_guard lock(m_pMessageBuf->mutex);
        text.swap(m_pMessageBuf->text);
    }
    if (!m_dlgOutputLog)
        return;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // The last line may lack a line break: "a\nb" gives ">a" and ">b". A break at the very end
        // adds no empty line.
        if (nl == std::string::npos)
            nl = text.size();
        m_dlgOutputLog->AppendLine(">" + text.substr(at, nl - at));
        at = nl + 1;
    }
}

// ---- Shutdown

void CTovraApp::SetJobThread(std::unique_ptr<JobThreadControl> thread) {
    // The previous thread is stopped and joined before its control object is replaced.
    StopJobThread();
    jobThread_ = std::move(thread);
}

void CTovraApp::StopJobThread() {
    if (!jobThread_)
        return;
    // The stop flag is raised before the wait, and the control object is released only after Join
    // has returned.
    m_bStopOutput = 1;
    jobThread_->RequestStop();
    jobThread_->Join();
    jobThread_.reset();
    m_bJobRunning = 0;
    // Lets the next progress tick restore the menu flags and clear m_bStopOutput.
    m_bJobDone = 1;
}

void CTovraApp::RequestClose() {
    m_loop.Post([this] { OnClose(); });
}

// False means only that the user chose to let a running job go on. A repeated call after the
// clean-up returns true at once.
bool CTovraApp::OnClose() {
    if (cleanedUp_)
        return true;
    if (m_bJobRunning &&
        Box(TovraString(IDS_STILL_PRINTING), win::MB_YESNO | win::MB_ICONQUESTION) != win::IDYES)
        return false;
    win::AppWriteProfileInt(kProgramSection, "OutputLogShown", m_profile.outputLogShown);
    win::AppWriteProfileInt(kProgramSection, "ViewQueueShown", m_profile.viewQueueShown);
    CleanUpBeforeExit();
    // The loop is told to end only after the clean-up, which still stops timers on it.
    m_loop.Quit(0);
    return true;
}

void CTovraApp::CleanUpBeforeExit() {
    if (cleanedUp_)
        return;
    // Set before the work starts, so a second close request finds it and does nothing.
    cleanedUp_ = true;
    // The job thread and its pre-fill thread use the buffers, the device store and the
    // queue: they are stopped and waited for before any of it goes.
    StopJobThread();
    // The timers stop before the objects their handlers use are released.
    m_loop.KillTimer(kPollTimer);
    m_loop.KillTimer(kProgressTimer);
    m_loop.KillTimer(kDiskSpaceTimer);
    m_bPolling = 0;
    // 1.
    if (m_pHooks)
        m_pHooks->Free();
    // 2.
    // The local working folder of the page checks (names ignore case).
    win::DeleteDirectoryTree(engine::TempProofDir(m_profile.localDisk));
    // 3.
    m_pPageBuf.reset();
    // Size and pointer are cleared together, the state ResizeBuffer also leaves after a failure.
    m_nPageBufSize = 0;
    m_pPrinterBuf.reset();
    m_nPrinterBufSize = 0;
    // 4.
    m_pQueueManager.reset();
    // 5.
    m_driveTables = engine::NetworkDriveTables{};
    // 6.
    win::AppWriteProfileString(kSystemSection, "CurDevName", m_strCurDevName);
    // These come from the live members and not from m_profile, which still holds the values read
    // earlier.
    win::AppWriteProfileInt(kProgramSection, "RemoveSrc", m_bRemoveSrc);
    win::AppWriteProfileInt(kProgramSection, "AutoStart", m_bAutoStart);
    win::AppWriteProfileInt(kProgramSection, "DisableOutput", m_bDisableOutput);
    // 7.
    m_pMenuOptions.clear();
    // Cleared only after the name has been written to the profile above.
    m_strCurDevName.clear();
    // 8.
    if (languageLoaded_) {
        win::ClearStringOverrides();
        languageLoaded_ = false;
    }
    // 9.
    m_deviceMenuNames.clear();
}

int CTovraApp::ExitInstance() {
    // The client exists only if start-up got as far as StartVarnhold.
    if (m_pVarnhold) {
        if (m_dlgVarnhold.m_nEnableVarnhold) {
            m_pVarnhold->VarnholdSendLog(win::GetAppName() + " Shutdown");
            // The pause stands between the shutdown line and the logout, and is skipped when there
            // is no connection.
            if (m_pVarnhold->IsConnected())
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        m_pVarnhold->VarnholdSendLogout();
        m_pVarnhold->VarnholdClose();
    }
    // Released last, so another instance for the same folder cannot start before the logout is
    // through.
    m_instanceLock.Release();
    return 0;
}

}  // namespace tovra
