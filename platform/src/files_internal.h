// Pieces of the file layer that other parts of the platform layer use on Linux paths.
#pragma once

#include <string>
#include <string_view>

namespace win::detail {

// A temporary name beside `target` that listings never show.
std::string TempBeside(const std::string& target);
// Writes `bytes` to a temporary beside `target`, syncs and renames it over `target`.
bool WriteFileAtomicLinux(const std::string& target, std::string_view bytes);

}  // namespace win::detail
