// Texts of the output server's string table that the engine shows or stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

constexpr uint32_t IDS_IMAGE_NOT_FOUND = 31203;
constexpr uint32_t IDS_IMAGE_RESOLUTION = 31204;
constexpr uint32_t IDS_PROOF_NOT_READY = 31225;
constexpr uint32_t IDS_CANT_CREATE_FILE = 31229;
constexpr uint32_t IDS_CANT_ACCESS_FILE = 31230;
constexpr uint32_t IDS_PLY_UNKNOWN_TYPE = 31234;
constexpr uint32_t IDS_PLY_VERSION_MISMATCH = 31240;
constexpr uint32_t IDS_PROOF_CORRUPTED = 31428;

// The text of an id from the string table (a language pack may replace it).
std::string EngineString(uint32_t id);
// The same with its first "%s" replaced by `arg` (the text is never used as a format).
std::string EngineString(uint32_t id, std::string_view arg);

}  // namespace engine
