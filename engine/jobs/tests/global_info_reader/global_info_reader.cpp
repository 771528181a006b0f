// A library loaded the way the output server loads a plug-in (dlopen, local symbols) that
// reads the job record the server exports, as the TIFF output plug-in does. Not shipped.
#include <dlfcn.h>

#include <cstring>

#include "plugin_api/global_info.h"

// Copies the running job's record into `out`: 1 when the program exports it; 0 and a record
// of version 0 when it does not.
extern "C" __attribute__((visibility("default"))) int ReadGlobalInfo(plugin_api::GlobalInfo* out) {
    std::memset(out, 0, sizeof *out);
    const auto* info = static_cast<const plugin_api::GlobalInfo*>(
        dlsym(RTLD_DEFAULT, plugin_api::kGlobalInfoSymbol));
    if (!info)
        return 0;
    std::memcpy(out, info, sizeof *out);
    return 1;
}
