// Reads arbitrary bytes as a PLY layout, then writes what was read and reads that again.
#include <cstdint>
#include <string>

#include "engine/layout/ply_layout.h"
#include "platform/paths.h"
#include "testsupport/fuzz_scratch.h"

using namespace engine;

// Runs once per fuzz input and makes no checks of its own, so a fault shows as a crash. The
// scratch folder and both paths are reused between runs. The first read's result is ignored, so
// the queries and the write also meet partly read layouts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zmtest::FuzzScratch scratch("ply");
    static const std::string in = scratch.dir + "/in.ply";
    static const std::string out = scratch.dir + "/out.ply";
    zmtest::FuzzScratch::WriteFile(in, data, size);
    CPlyLayout layout;
    layout.Read(win::ToWindowsPath(in), LayoutSettings{});
    std::string names;
    layout.GetColorNames(names);
    layout.ItemListText(nullptr, 0);
    layout.DefaultItemColors();
    if (layout.Write(win::ToWindowsPath(out)) == 0) {
        CPlyLayout again;
        again.Read(win::ToWindowsPath(out), LayoutSettings{});
    }
    return 0;
}
