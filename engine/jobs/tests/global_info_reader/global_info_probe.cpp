// A program that does not export the job record loads the reader: the reader finds no record
// and reports version 0. Exit status 0 when it does.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "plugin_api/global_info.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Read = int (*)(plugin_api::GlobalInfo*);
    auto read = reinterpret_cast<Read>(dlsym(lib, "ReadGlobalInfo"));
    plugin_api::GlobalInfo info;
    std::memset(&info, 0xAA, sizeof info);
    const int found = read ? read(&info) : -1;
    std::printf("found %d version %d\n", found, info.nVersion);
    dlclose(lib);
    return found == 0 && info.nVersion == 0 ? 0 : 1;
}
