// The program's profile and a device definition: any bytes as "tovra.ini", as a definition
// file and as a language pack are read without a crash, a hang or an unbounded allocation,
// and what is read keeps its invariants (an exposure table is never empty, the band count
// of any page buffer is odd and at least 3).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/profile.h"
#include "testsupport/fuzz_scratch.h"
#include "tovra/dialogs/device_setup_dlg.h"
#include "tovra/dialogs/system_config_dlg.h"
#include "tovra/profile_keys.h"
#include "tovra/tovra_app.h"
#include "ui/select_dialogs.h"

using namespace tovra;

namespace {

struct Setup {
    zmtest::FuzzScratch scratch{"tovraini"};
    std::string profile;
    std::string definition;
    Setup() {
        ::setenv("ZM_PROGRAM_DIR", scratch.dir.c_str(), 1);
        win::SetAppProfileName("tovra");
        profile = win::ResolvePath(win::GetAppProfilePath());
        definition = win::ResolvePath(DefinitionFilePath("Fuzz"));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!zmtest::FuzzScratch::WriteFile(setup.profile, data, size) ||
        !zmtest::FuzzScratch::WriteFile(setup.definition, data, size))
        return 0;

    const ProfileValues v = ReadAllProfileValues();
    const int32_t bands = NumBandsInPageBuf(static_cast<uint32_t>(v.pageBufSize));
    if (bands < 3 || bands % 2 == 0)
        std::abort();
    CSystemConfigDlg config;
    config.Load();
    config.OnInitDialog();
    config.OnOK();

    CDeviceSetupDlg device;
    device.LoadDevice("Fuzz");
    if (device.m_exposure.m_table.empty())
        std::abort();
    const int32_t exposure = device.GetExposure(2400);
    if (exposure == -2 && device.m_exposure.FindExposure(2400) != -2)
        std::abort();

    std::vector<std::pair<uint32_t, std::string>> pack;
    ui::CSelectLanguageDlg::ReadLanguagePack(win::GetAppProfilePath(), pack);
    return 0;
}
