// Loading libraries: LoadLibrary, GetProcAddress and FreeLibrary on shared objects.
//
// A library is opened with the dynamic loader at once and privately (RTLD_NOW | RTLD_LOCAL),
// so that two plug-ins may carry functions of the same name. A file that is not a loadable
// shared object fails with the loader's own text, which LoaderErrorText gives back (where
// Windows code asks FormatMessage for the text of GetLastError).
#pragma once

#include <string>
#include <string_view>

#include "platform/win_error.h"

namespace win {

constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;

// An opaque library handle; null means none.
using HMODULE = struct LibraryModule*;

// Opens the library at a Windows-form path. Null on failure, with the last error set to
// ERROR_MOD_NOT_FOUND (no such file) or ERROR_BAD_EXE_FORMAT (not loadable) and the
// loader's text kept for this thread.
HMODULE LoadLibrary(std::string_view path);
// The address of an exported symbol, or null (ERROR_PROC_NOT_FOUND, loader's text kept).
void* GetProcAddress(HMODULE module, const char* name);
// Releases the library; false when the handle is null or the loader refuses.
bool FreeLibrary(HMODULE module);

// The loader's text for the last failure of the calls above on this thread ("" when none).
std::string LoaderErrorText();

}  // namespace win
