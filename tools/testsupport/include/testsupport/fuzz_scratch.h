// A private temp folder for a fuzz target: the Windows folder and the platform settings
// file point into it, so that nothing a target writes lands in the user's folders.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdio>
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

    // Writes an input to `path` (a file in the folder) in place of what it held; false when
    // the file cannot be created.
    static bool WriteFile(const std::string& path, const void* data, size_t size) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        return true;
    }
};

}  // namespace zmtest
