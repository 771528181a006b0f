// The settings of output: the page buffer and band ring, the plug-in folder and how the
// plug-in host talks to the plug-ins. A value the program builds from its profile.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The program folder followed by "SW\".
std::string DefaultRipSWDir();

struct OutputSettings {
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
};

}  // namespace engine
