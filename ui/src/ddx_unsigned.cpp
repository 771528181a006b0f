/*
 * Converts unsigned numbers to and from dialog text, checks them against a range, and tells the
 * user in a message box when the text or value is refused.
 */
#include "ui/ddx_unsigned.h"

#include <algorithm>

#include "platform/messages.h"

namespace ui {

namespace {

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::string FrameworkText(uint32_t id) {
    std::string text;
    if (win::LoadString(id, text))
        return text;
    switch (id) {
        case AFX_IDP_PARSE_INT_RANGE:
            return "Please enter an integer between %1 and %2.";
        case AFX_IDP_PARSE_UINT:
            return "Please enter a positive integer.";
        default:
            return {};
    }
}

std::string UnsignedToText(uint32_t value) {
    return std::to_string(value);
}

// Accepts blanks around the number and one leading '+'; a minus sign, a missing digit or trailing
// text is refused and leaves value unchanged.
bool ParseUnsignedText(std::string_view text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    const size_t digits = i;
    uint64_t v = 0;
    // Capping after each digit keeps v * 10 within 64 bits however long the input is; "5000000000"
    // yields 4294967295.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
    const bool hadDigits = i > digits;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (!hadDigits || i != text.size()) {
        win::AfxMessageBox(FrameworkText(AFX_IDP_PARSE_UINT));
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Both limits are inclusive.
bool ValidateUnsignedRange(uint32_t value, uint32_t minValue, uint32_t maxValue) {
    if (value >= minValue && value <= maxValue)
        return true;
    std::string text = FrameworkText(AFX_IDP_PARSE_INT_RANGE);
    ReplaceAll(text, "%1", UnsignedToText(minValue));
    ReplaceAll(text, "%2", UnsignedToText(maxValue));
    win::AfxMessageBox(text, win::MB_ICONEXCLAMATION);
    return false;
}

}  // namespace ui
