// The check the fuzz targets of the output plug-ins share: the bounds of the start-up values.
#pragma once

#include <cstddef>
#include <string>

#include "plugins/device_settings.h"

namespace plugins::checks {

// Traps unless the start-up values every plug-in has stay within their bounds: at most
// kMaxResolutions resolutions, one ruling each, at most kMaxJobExtExcept extensions, each of
// 1 to kMaxJobExtLength characters.
inline void TrapUnlessInBounds(const DeviceIni& s) {
    if (s.resolutions.size() > kMaxResolutions || s.resolutions.size() != s.rulings.size() ||
        s.jobExtExcept.size() > kMaxJobExtExcept)
        __builtin_trap();
    for (const std::string& ext : s.jobExtExcept)
        if (ext.empty() || ext.size() > kMaxJobExtLength)
            __builtin_trap();
}

}  // namespace plugins::checks
