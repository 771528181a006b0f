// Settings and start-up state of the output server that the engine reads. The application
// fills them once at start-up, from its profile and from the machine, before any job runs;
// tests set them directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The network-drive tables of this computer: for drive A..Z (index 0 = A) the server the
// drive is connected to, and that share's local path on the server (or, when it cannot be
// looked up, the share name and the rest of the network path). Local drives keep empty
// entries.
struct NetworkDriveTables {
    std::vector<std::string> server = std::vector<std::string>(26);
    std::vector<std::string> share = std::vector<std::string>(26);
};

// The program folder followed by "SW\".
std::string DefaultRipSWDir();

struct EngineSettings {
    // [System] UseUNCPathName: 1 keeps network path names, 0 turns them into local or
    // drive-letter paths of this computer.
    int32_t useUNCPathName = 1;

    // Output and the plug-in host.
    // [Tovrane] DEBUG: 1 makes the plug-in host write its call log when attaching, and the
    // band pipeline its record dumps.
    int32_t debug = 0;
    // [Tovrane] NumBandsInPageBuf: bands of the page buffer.
    int32_t numBandsInPageBuf = 3;
    // [Tovrane] PreFill: the plug-in host fills its whole band ring before each page opens.
    int32_t preFill = 1;
    // [System] RipSWDir: folder of the output plug-ins (searched in its "DEVICES\"); the
    // default is the program folder + "SW\" as it is when the record is made.
    std::string ripSWDir = DefaultRipSWDir();
    // [System] CheckVersion: report a plug-in that refuses the host's interface version.
    int32_t checkVersion = 0;
    // [System] AdvancedRasterVersion: ask the plug-ins for raster formats of version 51.
    int32_t advancedRasterVersion = 0;
    // [System] BandSize (KB), IdleDelayTime (ms), PrinterBufSize (KB), PageBufSize (KB).
    int32_t bandSize = 1024;
    int32_t idleDelayTime = 1;
    int32_t printerBufSize = 10240;
    int32_t pageBufSize = 128000;
    // [<current device>] RetryCode, RetryCount, RetrySleep, as the profile holds them: the
    // plug-in error that makes a job retry, the number of retries and the seconds between.
    std::string retryCode;
    std::string retryCount;
    std::string retrySleep;

    // This computer's name as read at start-up ("" = ask the machine).
    std::string computerName;
    NetworkDriveTables drives;
};

EngineSettings& GetEngineSettings();

// This computer's name for comparisons with server names.
std::string ThisComputerName();

// Builds the network-drive tables from this computer's drive connections (a start-up step).
void BuildNetworkDriveTables(NetworkDriveTables& tables);
