// Every key of the program's profile "tovra.ini": its section, type, default and the field
// of the values record it fills. The program reads and writes its profile only through this
// table; the libraries get the values through the settings records built from it.
//
// Sections: "Tovrane" (the program section), "System", "Help", "MACPathMap", and one section
// named after the current device (the retry keys). Missing keys read as their defaults; the
// file need not exist. Some keys keep the spelling they always had ("ALIAS_PLY",
// "DupDelimeter"): peers and old profiles use these names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovra {

constexpr const char* kProgramSection = "Tovrane";
constexpr const char* kSystemSection = "System";
constexpr const char* kHelpSection = "Help";
constexpr const char* kMacPathMapSection = "MACPathMap";
// The section of the retry keys is named after the current device.
constexpr const char* kDeviceSectionMarker = "";

// The values of every key, as the profile holds them.
struct ProfileValues {
    // [Tovrane]
    int32_t jobSequence = 0;
    std::string plyExt = "ply";
    int32_t diskForSystem = 100;
    int32_t removeSrc = 0;
    int32_t autoStart = 0;
    int32_t disableOutput = 0;
    int32_t preciseImage = 0;
    std::string plyExportFolder = "C:\\";
    std::string compression = "COMPRESS_ZIP";
    int32_t debug = 0;
    int32_t outputLogShown = 0;
    int32_t viewQueueShown = 1;
    std::string language;
    std::string mainWndPlacement;
    std::string viewQueuePlacement;
    std::string outputLogPlacement;
    int32_t isEnableVarnhold = 0;
    int32_t varnholdPort = 0;
    std::string loginUserName;  // default: this computer's name
    std::string varnholdIPAddress;
    int32_t keepLogDays = 30;
    std::string ditherMethod;
    std::string ditherFlag;
    int32_t numBandsInPageBuf = 3;
    int32_t preFill = 1;
    int32_t jobTime = 0;
    std::string dupDelimeter = "~";
    int32_t textSizeInFilmTime = 0;
    int32_t mapDlgFont = 1;
    // [System]
    std::string zmPluginName;
    std::string curDevName;
    std::string ripSWDir;  // default: the program folder + "SW\"
    int32_t checkVersion = 0;
    int32_t advancedRasterVersion = 0;
    int32_t jobBal = 0;
    int32_t popupErr = 1;
    int32_t resetDriver = 0;
    int32_t bandSize = 1024;
    int32_t idleDelayTime = 1;
    int32_t pollingTime = 10;
    int32_t printerBufSize = 10240;
    int32_t pageBufSize = 128000;
    int32_t useUNCPathName = 1;
    int32_t unit = 0;
    int32_t isLocalCopy = 0;
    std::string localDisk = "C:";
    // [Help]
    std::string helpPdf;
    // [MACPathMap]
    std::string macPath;
    std::string winPath;
    // [<current device>]
    std::string retryCode;
    std::string retryCount;
    std::string retrySleep;
};

enum class KeyType { Int, String };

// A default that depends on the machine: the program folder + "SW\", the computer's name.
enum class ComputedDefault { None, ProgramSW, ComputerName };

struct ProfileKey {
    const char* section;  // kDeviceSectionMarker: the current device's section
    const char* key;
    KeyType type;
    const char* defaultText;  // as the profile would hold it
    ComputedDefault computed;
    int32_t ProfileValues::*intField;
    std::string ProfileValues::*stringField;
};

// The table, section by section in the order the program reads its keys.
std::span<const ProfileKey> ProfileKeys();
const ProfileKey* FindProfileKey(std::string_view section, std::string_view key);

// The default string of a key (computed ones worked out now).
std::string KeyDefault(const ProfileKey& key);
// Reads one key into `values` (from the program's profile); the device section is
// `deviceSection`.
void ReadProfileKey(const ProfileKey& key, ProfileValues& values,
                    std::string_view deviceSection = "");
bool WriteProfileKey(const ProfileKey& key, const ProfileValues& values,
                     std::string_view deviceSection = "");

// Every key of a section ("" for the device section) read, or written (numbers in decimal).
void ReadProfileSection(std::string_view section, ProfileValues& values,
                        std::string_view deviceSection = "");
bool WriteProfileSection(std::string_view section, const ProfileValues& values,
                         std::string_view deviceSection = "");
// Every key of every section; the device section is that of `values.curDevName` as read.
ProfileValues ReadAllProfileValues();
bool WriteAllProfileValues(const ProfileValues& values);

// The number of bands the page buffer holds for a page buffer of `pageBufKB` KB: n = KB /
// 51200, one more when n is even, and at least 3.
int32_t NumBandsInPageBuf(int64_t pageBufKB);

}  // namespace tovra
