// A private temp folder for a fuzz target: the Windows folder and the platform settings
// file point into it, so that nothing a target writes lands in the user's folders.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/settings.h"

namespace zmtest {

struct FuzzScratch {
    std::string dir;
    // prefix: a few letters naming the target ("cal" gives /tmp/zm-fuzz-cal-XXXXXX).
    explicit FuzzScratch(const std::string& prefix) {
        std::string tmpl = "/tmp/zm-fuzz-" + prefix + "-XXXXXX";
        dir = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        ::setenv("ZM_WINDOWS_DIR", dir.c_str(), 1);
        ::setenv("ZM_PLATFORM_INI", (dir + "/platform.ini").c_str(), 1);
        win::ReloadPlatformSettings();
    }
};

}  // namespace zmtest
