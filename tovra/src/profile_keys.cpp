/*
 * A single table ties each profile entry to its section, key name, default text and the
 * ProfileValues member that holds it, and the functions here read and write the profile by walking
 * that table. The section and whole-profile functions pick rows and hand them to ReadProfileKey or
 * WriteProfileKey, which choose the int or string call by the row's type. Rows of the device
 * section take their real section name from the caller. ReadAllProfileValues gets it from
 * curDevName, so it must read the fixed sections first. The table is constant and no state is kept
 * between calls.
 */
#include "tovra/profile_keys.h"

#include <array>

#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/program.h"

namespace tovra {
namespace {

using V = ProfileValues;
constexpr auto I = KeyType::Int;
constexpr auto S = KeyType::String;
constexpr auto N = ComputedDefault::None;

// Exactly one of the two member pointers is set, and it must match the type, because the readers
// and writers follow it without a test. The default is text that std::stoi must be able to parse.
constexpr ProfileKey Int(const char* section, const char* key, const char* def, int32_t V::*field) {
    return {section, key, I, def, N, field, nullptr};
}
// With a computed default other than None, KeyDefault ignores the text given in def.
constexpr ProfileKey Str(const char* section, const char* key, const char* def,
                         std::string V::*field, ComputedDefault computed = N) {
    return {section, key, S, def, computed, nullptr, field};
}

constexpr const char* T = kProgramSection;
constexpr const char* Y = kSystemSection;
constexpr const char* D = kDeviceSectionMarker;

// The array takes its size from the rows, so a new setting needs only a row here and its member in
// ProfileValues. FindProfileKey returns the first match, so a repeated section and key would hide
// the later row.
const std::array kKeys{
    // The program section, in the order start-up reads it.
    Int(T, "JobSequence", "0", &V::jobSequence),
    Str(T, "ALIAS_PLY", "ply", &V::plyExt),
    Int(T, "DiskForSystem", "100", &V::diskForSystem),
    Int(T, "RemoveSrc", "0", &V::removeSrc),
    Int(T, "AutoStart", "0", &V::autoStart),
    Int(T, "DisableOutput", "0", &V::disableOutput),
    Int(T, "PreciseImage", "0", &V::preciseImage),
    Str(T, "PLYExportFolder", "C:\\", &V::plyExportFolder),
    Str(T, "Compression", "COMPRESS_ZIP", &V::compression),
    Int(T, "DEBUG", "0", &V::debug),
    Int(T, "OutputLogShown", "0", &V::outputLogShown),
    Int(T, "ViewQueueShown", "1", &V::viewQueueShown),
    Str(T, "Language", "", &V::language),
    Str(T, "MainWndPlacement", "", &V::mainWndPlacement),
    Str(T, "ViewQueuePlacement", "", &V::viewQueuePlacement),
    Str(T, "OutputLogPlacement", "", &V::outputLogPlacement),
    Int(T, "IsEnableVarnhold", "0", &V::isEnableVarnhold),
    Int(T, "VarnholdPort", "0", &V::varnholdPort),
    Str(T, "LoginUserName", "", &V::loginUserName, ComputedDefault::ComputerName),
    Str(T, "VarnholdIPAddress", "", &V::varnholdIPAddress),
    Int(T, "KeepLogDays", "30", &V::keepLogDays),
    Str(T, "DitherMethod", "", &V::ditherMethod),
    Str(T, "DitherFlag", "", &V::ditherFlag),
    Int(T, "NumBandsInPageBuf", "3", &V::numBandsInPageBuf),
    Int(T, "PreFill", "1", &V::preFill),
    Int(T, "JobTime", "0", &V::jobTime),
    Str(T, "DupDelimeter", "~", &V::dupDelimeter),
    Int(T, "TextSizeInFilmTime", "0", &V::textSizeInFilmTime),
    Int(T, "MapDlgFont", "1", &V::mapDlgFont),
    // [System]
    Str(Y, "ZMPluginName", "", &V::zmPluginName),
    Str(Y, "CurDevName", "", &V::curDevName),
    Str(Y, "RipSWDir", "", &V::ripSWDir, ComputedDefault::ProgramSW),
    Int(Y, "CheckVersion", "0", &V::checkVersion),
    Int(Y, "AdvancedRasterVersion", "0", &V::advancedRasterVersion),
    Int(Y, "JobBal", "0", &V::jobBal),
    Int(Y, "PopupErr", "1", &V::popupErr),
    Int(Y, "ResetDriver", "0", &V::resetDriver),
    Int(Y, "BandSize", "1024", &V::bandSize),
    Int(Y, "IdleDelayTime", "1", &V::idleDelayTime),
    Int(Y, "PollingTime", "10", &V::pollingTime),
    Int(Y, "PrinterBufSize", "10240", &V::printerBufSize),
    Int(Y, "PageBufSize", "128000", &V::pageBufSize),
    Int(Y, "UseUNCPathName", "1", &V::useUNCPathName),
    Int(Y, "Unit", "0", &V::unit),
    Int(Y, "IsLocalCopy", "0", &V::isLocalCopy),
    Str(Y, "LocalDisk", "C:", &V::localDisk),
    // [Help], [MACPathMap]
    Str(kHelpSection, "HELP_PDF", "", &V::helpPdf),
    Str(kMacPathMapSection, "MACPath", "", &V::macPath),
    Str(kMacPathMapSection, "WINPath", "", &V::winPath),
    // The current device's section.
    Str(D, "RetryCode", "", &V::retryCode),
    Str(D, "RetryCount", "", &V::retryCount),
    Str(D, "RetrySleep", "", &V::retrySleep),
};

// Folds only A to Z, whatever the locale: "System" equals "SYSTEM", while letters outside ASCII
// must match exactly.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The marker is recognised by its address or by an empty section text. The result is empty when
// such a row is used without a device section, and callers test for that.
std::string SectionOf(const ProfileKey& key, std::string_view deviceSection) {
    return key.section == kDeviceSectionMarker || *key.section == 0 ? std::string(deviceSection)
                                                                    : std::string(key.section);
}

}  // namespace

// The view refers to the static table and stays valid as long as the program runs.
std::span<const ProfileKey> ProfileKeys() {
    return kKeys;
}

// Compares with the section text stored in the row, so a device's own name does not find the
// device rows. The pointer leads into the table; null means there is no such key.
const ProfileKey* FindProfileKey(std::string_view section, std::string_view key) {
    for (const ProfileKey& k : kKeys)
        if (SameText(k.section, section) && SameText(k.key, key))
            return &k;
    return nullptr;
}

std::string KeyDefault(const ProfileKey& key) {
    switch (key.computed) {
        case ComputedDefault::ProgramSW:
            return win::GetProgramDir() + "SW\\";
        case ComputedDefault::ComputerName:
            return win::ComputerName();
        case ComputedDefault::None:
            break;
    }
    return key.defaultText;
}

// A device row without a device section never reaches the profile and takes its default.
void ReadProfileKey(const ProfileKey& key, ProfileValues& values, std::string_view deviceSection) {
    const std::string section = SectionOf(key, deviceSection);
    if (key.type == KeyType::Int) {
        values.*key.intField =
            section.empty() ? std::stoi(key.defaultText)
                            : win::AppGetProfileInt(section, key.key, std::stoi(key.defaultText));
    } else {
        const std::string def = KeyDefault(key);
        values.*key.stringField =
            section.empty() ? def : win::AppGetProfileString(section, key.key, def);
    }
}

// Returns false without writing when a device row has no device section to go to.
bool WriteProfileKey(const ProfileKey& key, const ProfileValues& values,
                     std::string_view deviceSection) {
    const std::string section = SectionOf(key, deviceSection);
    if (section.empty())
        return false;
    if (key.type == KeyType::Int)
        return win::AppWriteProfileInt(section, key.key, values.*key.intField);
    return win::AppWriteProfileString(section, key.key, values.*key.stringField);
}

// The first argument selects rows by the table's section text; deviceSection only says where
// device rows are read from.
void ReadProfileSection(std::string_view section, ProfileValues& values,
                        std::string_view deviceSection) {
    for (const ProfileKey& k : kKeys)
        if (SameText(k.section, section))
            ReadProfileKey(k, values, deviceSection);
}

bool WriteProfileSection(std::string_view section, const ProfileValues& values,
                         std::string_view deviceSection) {
    bool ok = true;
    // The write stands left of the &&, so one failure does not keep the remaining rows from being
    // written. A section that matches no row returns true.
    for (const ProfileKey& k : kKeys)
        if (SameText(k.section, section))
            ok = WriteProfileKey(k, values, deviceSection) && ok;
    return ok;
}

// Two passes: the first fills curDevName along with the other fixed sections, and the second uses
// it as the section of the device rows. In a single pass the result would depend on the order of
// the table.
ProfileValues ReadAllProfileValues() {
    ProfileValues v;
    for (const ProfileKey& k : kKeys)
        if (*k.section != 0)
            ReadProfileKey(k, v);
    for (const ProfileKey& k : kKeys)
        if (*k.section == 0)
            ReadProfileKey(k, v, v.curDevName);
    return v;
}

bool WriteAllProfileValues(const ProfileValues& values) {
    bool ok = true;
    // Without a current device its rows are left out, since WriteProfileKey would return false for
    // them and make the whole save look failed.
    for (const ProfileKey& k : kKeys)
        if (*k.section != 0 || !values.curDevName.empty())
            ok = WriteProfileKey(k, values, values.curDevName) && ok;
    return ok;
}

// The result is odd and at least 3. 128000 KB gives 128000 / 51200 = 2, made odd as 3; 204800 KB
// gives 4, which becomes 5; 51200 KB gives 1, raised to 3. A negative size counts as 0 and also
// ends at 3.
int32_t NumBandsInPageBuf(int64_t pageBufKB) {
    if (pageBufKB < 0)
        pageBufKB = 0;
    int64_t n = pageBufKB / 51200;
    if (n % 2 == 0)
        n += 1;
    if (n < 3)
        n = 3;
    // INT32_MAX is itself odd, so the cap keeps the rule.
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace tovra
