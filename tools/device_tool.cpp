// Test helper: runs the device store of the output server on the program folder of the
// environment (ZM_PROGRAM_DIR) and prints what it holds as JSON. Used by the interop checks
// against an independent decoder of the device files. The store reads the pseudo-device
// file when it starts and writes it back when it ends, as the output server does.
//
//   device_tool list                          the pseudo devices and the load result
//   device_tool set NAME TYPE ADDRESS KIND ...  set pseudo devices (groups of four)
//   device_tool saveblob DEFINITION FILE      store FILE's bytes as the definition's blob
//   device_tool loadblob DEFINITION FILE      write the definition's blob into FILE
//   device_tool sanitize NAME                 the blob file name and the validity of NAME
//
// The plug-in folder is the program folder's "SW\" (RipSWDir's default).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/output/device_store.h"
#include "engine/output/output_settings.h"
#include "tool_json.h"

using namespace plugin_api;

using namespace engine;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: device_tool list | set NAME TYPE ADDRESS KIND ... | saveblob DEF FILE |"
                 " loadblob DEF FILE | sanitize NAME\n");
    return 2;
}

void PrintPseudoDevices(Json& j, const CDeviceStore& store) {
    j.Key("pseudo");
    j.Open('[');
    for (const auto& e : store.PseudoDevices()) {
        j.Open('{');
        j.Key("name"), j.Str(e->name);
        j.Key("type"), j.Str(e->deviceType);
        j.Key("address"), j.Str(e->address);
        j.Key("kind"), j.Int(e->kind);
        j.Close('}');
    }
    j.Close(']');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    Json j;
    j.Open('{');
    {
        CDeviceStore store(DefaultRipSWDir(), 0, 0);
        if (command == "list") {
            j.Key("load"), j.Int(store.LoadPseudoDevices());
            PrintPseudoDevices(j, store);
        } else if (command == "set" && (argc - 2) % 4 == 0) {
            j.Key("results");
            j.Open('[');
            for (int i = 2; i + 3 < argc; i += 4)
                j.Int(store.SetPseudoDevice(argv[i], argv[i + 1], argv[i + 2],
                                            std::atoi(argv[i + 3])));
            j.Close(']');
        } else if (command == "saveblob" && argc == 4) {
            std::ifstream in(argv[3], std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            store.SetConfig(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            j.Key("save"), j.Int(store.SaveDeviceConfig(argv[2]));
        } else if (command == "loadblob" && argc == 4) {
            j.Key("load"), j.Int(store.LoadDeviceConfig(argv[2]));
            j.Key("size"), j.Int(static_cast<long long>(store.GetConfig().size()));
            std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(store.GetConfig().data()),
                      static_cast<std::streamsize>(store.GetConfig().size()));
        } else if (command == "sanitize" && argc == 3) {
            std::string name = argv[2];
            j.Key("valid"), j.Int(IsValidDeviceName(name));
            SanitizeDeviceName(name);
            j.Key("name"), j.Str(name);
            j.Key("path"), j.Str(CDeviceStore::DeviceConfigPath(argv[2]));
        } else {
            return Usage();
        }
    }
    j.Close('}');
    std::printf("%s\n", j.Text().c_str());
    return 0;
}
