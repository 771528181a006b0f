/*
 * Maps the Windows library calls onto dlopen, dlsym and dlclose, with the module handle being the
 * dlopen handle itself. A failure records both an error code and a readable text, which the caller
 * can fetch afterwards on the same thread.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/paths.h"

namespace win {

namespace {

// Kept per thread, so a failure elsewhere cannot replace it. Successful calls do not clear it, so
// it means something only after a failure.
thread_local std::string tLoaderError;

void Failed(uint32_t code, std::string text) {
    tLoaderError = std::move(text);
    SetLastError(code);
}

}  // namespace

HMODULE LoadLibrary(std::string_view path) {
    std::string linux = ResolvePath(path);
    struct stat st;
    if (linux.empty() || ::stat(linux.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Failed(ERROR_MOD_NOT_FOUND, std::string(path) + ": no such file");
        return nullptr;
    }
    // A path with a slash is never searched for along the library path.
    if (linux.find('/') == std::string::npos)
        linux = "./" + linux;
    ::dlerror();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    void* handle = ::dlopen(linux.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read and may return null, so it is called once and has a
        // fallback.
        const char* text = ::dlerror();
        Failed(ERROR_BAD_EXE_FORMAT, text ? text : "cannot load the library");
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        Failed(ERROR_INVALID_HANDLE, "no library");
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(reinterpret_cast<void*>(module), name);
    // A symbol whose address is null counts as missing too.
    if (!address) {
        const char* text = ::dlerror();
        Failed(ERROR_PROC_NOT_FOUND, text ? text : std::string(name) + ": symbol not found");
        return nullptr;
    }
    return address;
}

bool FreeLibrary(HMODULE module) {
    if (!module) {
        Failed(ERROR_INVALID_HANDLE, "no library");
        return false;
    }
    if (::dlclose(reinterpret_cast<void*>(module)) != 0) {
        const char* text = ::dlerror();
        Failed(ERROR_INVALID_HANDLE, text ? text : "cannot release the library");
        return false;
    }
    return true;
}

std::string LoaderErrorText() {
    return tLoaderError;
}

}  // namespace win
