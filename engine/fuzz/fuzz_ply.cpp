// Reads arbitrary bytes as a PLY layout, then writes what was read and reads that again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ply_layout.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace {

// Held as a static by the fuzz entry, so the folder is made once, on the first input, not once per
// run. The settings are reloaded last, when both environment variables are already set.
struct Scratch {
    std::string dir;
    Scratch() {
        char tmpl[] = "/tmp/zm-fuzz-ply-XXXXXX";
        // mkdtemp writes the name it chose into tmpl itself; on failure the shared /tmp is used.
        dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        ::setenv("ZM_WINDOWS_DIR", dir.c_str(), 1);
        ::setenv("ZM_PLATFORM_INI", (dir + "/platform.ini").c_str(), 1);
        win::ReloadPlatformSettings();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    static const std::string in = scratch.dir + "/in.ply";
    static const std::string out = scratch.dir + "/out.ply";
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CPlyLayout layout;
    layout.Read(win::ToWindowsPath(in));
    std::string names;
    layout.GetColorNames(names);
    layout.ItemListText(nullptr, 0);
    layout.DefaultItemColors();
    // Only a layout whose write returned 0 is read back, into a fresh object.
    if (layout.Write(win::ToWindowsPath(out)) == 0) {
        CPlyLayout again;
        again.Read(win::ToWindowsPath(out));
    }
    return 0;
}
