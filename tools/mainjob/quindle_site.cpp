/*
 * Lays down on disk what an output server needs to start with a working output path, one group of
 * files after another. MakeQuindleSite makes the folders first because the later writes go into
 * them, then copies the library, saves the pseudo device, has Definition write both device
 * definitions, and writes the profile last. The first failure puts a reason in `error` and ends
 * the run; what was written before it stays on disk.
 */
#include "quindle_site.h"

#include <cstring>

#include "engine/output/device_store.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "quindle/settings.h"

namespace zmtest {
namespace {

bool Definition(const std::string& name, const std::string& hot, int scanType,
                const std::string& moveTiffTo, const std::string& outputDir, std::string& error) {
    // This folder has to exist already; MakeQuindleSite makes it before the first call.
    const std::string dir = win::GetProgramDir() + "SW\\Device.~zm\\";
    std::string text = "[System]\r\nDeviceName=Quindle 1\r\nPollingDir=" + hot +
                       "\r\nPollingEnable=1\r\nScanType=" + std::to_string(scanType) + "\r\n";
    // With an empty folder the key is left out altogether, as for the plate layout definition.
    if (!moveTiffTo.empty())
        text += "MoveTiffTo=" + moveTiffTo + "\r\n";
    // Film output: the separations of a layout go out as they are, not as proofs.
    text += "[Proofing]\r\nExtProof=1\r\n";
    if (!win::WriteFileAtomic(dir + name + ".ini", text)) {
        error = "cannot write the definition " + name;
        return false;
    }
    // quindle's settings block: its defaults with the output folder.
    auto block = quindle::DefaultStio();
    // The whole field is zeroed before the copy, so nothing of the default path remains behind a
    // shorter one. The copy stops at kLongText - 1 bytes, which keeps a closing zero; a longer
    // path is cut there.
    std::memset(block.data() + quindle::stio::kFile, 0, quindle::stio::kLongText);
    std::memcpy(block.data() + quindle::stio::kFile, outputDir.data(),
                std::min(outputDir.size(), quindle::stio::kLongText - 1));
    // The view carries an explicit length, so zero bytes inside the block are written too. It only
    // borrows `block`, which must outlive the write.
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    if (!win::WriteFileAtomic(engine::CDeviceStore::DeviceConfigPath(name), bytes)) {
        error = "cannot write the settings block of " + name;
        return false;
    }
    return true;
}

}  // namespace

bool MakeQuindleSite(const QuindleSite& site, const std::string& quindleLibrary,
                     std::string& error) {
    const std::string program = win::GetProgramDir();
    // CreateDirectoryTree reports success as 0, unlike the bool file calls below.
    for (const std::string& folder : {program + "SW\\DEVICES\\Quindle", program + "SW\\Device.~zm",
                                      site.plyHot, site.tiffHot, site.moveTiffTo, site.outputDir})
        if (win::CreateDirectoryTree(folder) != 0) {
            error = "cannot make " + folder;
            return false;
        }
    std::string library;
    // If the read fails, the write is not tried; both failures give the same message.
    if (!win::ReadWholeFile(quindleLibrary, library) ||
        !win::WriteFileAtomic(program + "SW\\DEVICES\\Quindle\\quindle.i32", library)) {
        error = "cannot copy " + quindleLibrary;
        return false;
    }
    {
        // The inner scope ends the store before the definitions are written. The explicit save is
        // there because its result, 0 for success, can be reported.
        engine::CDeviceStore store(program + "SW", 0, 0);
        store.SetPseudoDevice("Quindle 1", "Quindle", "Tiff Folder", engine::kDeviceOfOperator);
        if (store.SavePseudoDevices() != 0) {
            error = "cannot write the pseudo devices";
            return false;
        }
    }
    // The second definition is skipped when the first fails, and `error` then already holds
    // Definition's reason.
    if (!Definition(kQuindlePlyDevice, site.plyHot, 0, "", site.outputDir, error) ||
        !Definition(kQuindleTiffDevice, site.tiffHot, 1, site.moveTiffTo, site.outputDir, error))
        return false;
    // Has to come before the writes below, which name a section and a key but no profile.
    win::SetAppProfileName("tovra");
    const std::pair<const char*, std::string> program_keys[] = {
        {"Language", "Default"},
        {"AutoStart", "1"},
        {"RemoveSrc", std::to_string(site.removeSrc)},
    };
    const std::pair<const char*, std::string> system_keys[] = {
        {"CurDevName", kQuindlePlyDevice},
        {"PollingTime", std::to_string(site.pollingSeconds)},
        {"PopupErr", "1"},
        {"PageBufSize", "8192"},
        {"PrinterBufSize", "2048"},
        {"BandSize", "256"},
    };
    for (const auto& [key, value] : program_keys)
        if (!win::AppWriteProfileString("Tovrane", key, value)) {
            error = "cannot write the profile";
            return false;
        }
    for (const auto& [key, value] : system_keys)
        if (!win::AppWriteProfileString("System", key, value)) {
            error = "cannot write the profile";
            return false;
        }
    return true;
}

}  // namespace zmtest
