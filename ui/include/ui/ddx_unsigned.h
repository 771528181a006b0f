// Data exchange of an edit control that holds an unsigned number, with the framework's
// messages: a text that is not a number gets "Please enter a positive integer.", a number
// outside its range "Please enter an integer between %1 and %2.". The texts come from the
// string table when it has their ids (a language pack may replace them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

constexpr uint32_t AFX_IDP_PARSE_INT_RANGE = 0xF112;
constexpr uint32_t AFX_IDP_PARSE_UINT = 0xF117;

// The framework's text of an id: the string table's, else the built-in English one.
std::string FrameworkText(uint32_t id);

// The edit text of a number.
std::string UnsignedToText(uint32_t value);
// Reads `text` as an unsigned number (blanks around it allowed, an optional '+'; a number
// too large for 32 bits reads as 4294967295). False, after the parse message, when it is
// not one.
bool ParseUnsignedText(std::string_view text, uint32_t& value);
// False, after the range message, when `value` lies outside min..max.
bool ValidateUnsignedRange(uint32_t value, uint32_t minValue, uint32_t maxValue);

}  // namespace ui
