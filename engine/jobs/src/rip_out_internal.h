// Helpers shared by the sources of the band pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::rip_out_detail {

// A double truncated towards zero; 0 for values that are no int32.
int32_t TruncToInt32(double v);
// `text` with the first `marker` replaced by `value` (texts of the string table take their
// values this way, so that a changed text cannot ask for values that are not there).
std::string ReplaceFirst(std::string text, std::string_view marker, std::string_view value);

}  // namespace engine::rip_out_detail
