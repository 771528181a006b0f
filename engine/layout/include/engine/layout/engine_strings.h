// Texts of the output server's string table that the engine shows or stores.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

constexpr uint32_t IDS_PLY_UNKNOWN_TYPE = 31234;
constexpr uint32_t IDS_PLY_VERSION_MISMATCH = 31240;

// The text of an id from the string table (a language pack may replace it).
std::string EngineString(uint32_t id);

}  // namespace engine
