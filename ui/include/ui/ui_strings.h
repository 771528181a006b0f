// The window layer's texts by id: the program's built-in English pack. A language pack
// replaces them by id (win::SetStringOverride).
#pragma once

#include <cstdint>
#include <string>

namespace ui {

constexpr uint32_t IDS_SENDING = 103;
constexpr uint32_t IDS_CAL_CHANNELS_FIRST = 240;  // 240-242: channel names, "|"-separated
constexpr uint32_t IDS_CAL_PREFIXES_FIRST = 248;  // 248-250: patch prefixes
constexpr uint32_t IDS_CAL_SPACES_FIRST = 320;    // 320-322: colour-space names
constexpr uint32_t IDS_CAL_FILTER = 329;
constexpr uint32_t IDS_CAL_EDIT_UNCALIBRATED = 330;
constexpr uint32_t IDS_CAL_EDIT_CALIBRATED = 331;
constexpr uint32_t IDS_CAL_COLUMN_NAME = 336;
constexpr uint32_t IDS_CAL_COLUMN_DESCRIPTION = 337;
constexpr uint32_t IDS_CAL_EMPTY_NAME = 400;
constexpr uint32_t IDS_CAL_NAME_USED = 401;
constexpr uint32_t IDS_CAL_INVALID_ENTRY = 402;
constexpr uint32_t IDS_CAL_LOAD_FAILED = 403;
constexpr uint32_t IDS_CAL_NAME_TOO_LONG = 404;
constexpr uint32_t IDS_CAL_DESCRIPTION_TOO_LONG = 405;
constexpr uint32_t IDS_CAL_NAME_CHARACTERS = 406;
constexpr uint32_t IDS_CAL_VALUE_RANGE = 408;
constexpr uint32_t IDS_CAL_NOT_MONOTONIC = 409;
// Message box buttons of the window layer.
constexpr uint32_t IDS_BUTTON_OK = 31200;
constexpr uint32_t IDS_BUTTON_CANCEL = 31201;
constexpr uint32_t IDS_BUTTON_ABORT = 31202;
constexpr uint32_t IDS_BUTTON_RETRY = 31203;
constexpr uint32_t IDS_BUTTON_IGNORE = 31204;
constexpr uint32_t IDS_BUTTON_YES = 31205;
constexpr uint32_t IDS_BUTTON_NO = 31206;
// The program's own language (what a language pack says of itself).
constexpr uint32_t IDS_LANGUAGE = 59900;
constexpr uint32_t IDS_OEM_NAME = 59901;
constexpr uint32_t IDS_DO_NOT_TRANSLATE = 59902;
constexpr uint32_t IDS_VERSION = 59903;
constexpr uint32_t IDS_PRODUCT = 59904;

// The text of an id (the table is registered on first use).
std::string UiString(uint32_t id);
// The n-th of the "|"-separated parts of a text ("" past the end).
std::string UiStringPart(uint32_t id, int n);
void RegisterUiStrings();

}  // namespace ui
