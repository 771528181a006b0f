// The program's own string table (English, built in); a language pack replaces texts by id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

constexpr uint32_t IDS_MEMORY_ALLOCATE_ERROR = 31213;
constexpr uint32_t IDS_ALREADY_RUNNING = 31214;
constexpr uint32_t IDS_CANT_ACCESS_FILE = 31221;
constexpr uint32_t IDS_LANGUAGE_MISMATCH = 31222;
constexpr uint32_t IDS_LANGUAGE_MISMATCH_SHORT = 31228;
constexpr uint32_t IDS_SOCKET_CONNECT_ERROR = 31248;
constexpr uint32_t IDS_VARNHOLD_DOWN = 31249;
constexpr uint32_t IDS_VARNHOLD_LOGIN_FAILED = 31250;
constexpr uint32_t IDS_RESTART_LANGUAGE = 31401;
constexpr uint32_t IDS_RESTART_SETTING = 31437;
constexpr uint32_t IDS_CLOSING = 31441;
constexpr uint32_t IDS_STILL_PRINTING = 31405;
constexpr uint32_t IDS_UNIT_INCH = 31447;
constexpr uint32_t IDS_UNIT_MM = 31448;
constexpr uint32_t IDS_UNIT_CM = 31449;
constexpr uint32_t IDS_UNIT_POINT = 31450;
constexpr uint32_t IDS_LANGUAGE_NAME = 59900;
constexpr uint32_t IDS_OEM_NAME = 59901;
constexpr uint32_t IDS_VERSION = 59903;
constexpr uint32_t IDS_PRODUCT = 59904;

// Registers the table (once; later calls do nothing).
void RegisterTovraStrings();
// The built-in English text of an id ("" when the program has none), whatever pack is loaded.
std::string OwnString(uint32_t id);
// The current text of an id (a loaded pack's when it has one).
std::string TovraString(uint32_t id);
// The text with its first "%s" replaced by `arg` (never used as a format).
std::string TovraString(uint32_t id, std::string_view arg);
// Replaces the first "%s" of `text` by `arg`.
std::string FillPercentS(std::string text, std::string_view arg);

}  // namespace tovra
