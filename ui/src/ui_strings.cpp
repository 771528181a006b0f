/*
 * Keeps the user interface texts in one table of ids and strings and hands them out by id. Each
 * lookup first makes sure the table is registered with the platform's string loader, so callers
 * need no set-up call. Some entries pack several texts into one string with '|' between them, and
 * a part lookup cuts one out by its zero-based position.
 */
#include "ui/ui_strings.h"

#include <mutex>

#include "platform/messages.h"

namespace ui {

namespace {

const win::StringEntry kUiStrings[] = {
    {IDS_SENDING, "Sending..."},
    {240, "Gray"},
    {241, "Red|Green|Blue"},
    {242, "Cyan|Magenta|Yellow|Black"},
    {248, "G"},
    {249, "R|G|B"},
    {250, "C|M|Y|K"},
    {320, "Monochrome"},
    {321, "RGB"},
    {322, "CMYK"},
    {IDS_CAL_FILTER, "Calibration Files (*.cal)|*.cal||"},
    {IDS_CAL_EDIT_UNCALIBRATED, "Edit from uncalibrated"},
    {IDS_CAL_EDIT_CALIBRATED, "Edit from calibrated"},
    {IDS_CAL_COLUMN_NAME, "Name"},
    {IDS_CAL_COLUMN_DESCRIPTION, "Description"},
    {IDS_CAL_EMPTY_NAME, "The calibration name cannot be empty !"},
    {IDS_CAL_NAME_USED,
     "The specified name was used by other calibration, input a new name please !"},
    {IDS_CAL_INVALID_ENTRY, "Invalid calibration entry, delete please !"},
    {IDS_CAL_LOAD_FAILED, "Failed to load calibration file !"},
    {IDS_CAL_NAME_TOO_LONG, "The length of calibration name is more than 63 characters ! "},
    {IDS_CAL_DESCRIPTION_TOO_LONG,
     "The length of calibration description is more than 127 characters ! "},
    {IDS_CAL_NAME_CHARACTERS,
     "The calibration name cannot include the following characters:\n\t\\ / : * ? \" < > |"},
    {IDS_CAL_VALUE_RANGE,
     "Measured value for patch '%s' is out of range; the allowable range is 0 to 100"},
    {IDS_CAL_NOT_MONOTONIC,
     "The measured value is not monotonic; please adjust patch '%s' or '%s'"},
    {IDS_BUTTON_OK, "OK"},
    {IDS_BUTTON_CANCEL, "Cancel"},
    {IDS_BUTTON_ABORT, "&Abort"},
    {IDS_BUTTON_RETRY, "&Retry"},
    {IDS_BUTTON_IGNORE, "&Ignore"},
    {IDS_BUTTON_YES, "&Yes"},
    {IDS_BUTTON_NO, "&No"},
    {IDS_LANGUAGE, "English"},
    {IDS_OEM_NAME, "Default"},
    {IDS_DO_NOT_TRANSLATE, "DO_NOT_TRANSLATE_RCID_BELOW"},
    {IDS_VERSION, "1.0"},
    {IDS_PRODUCT, "tovra"},
};

}  // namespace

void RegisterUiStrings() {
    static std::once_flag once;
    // The first lookup registers the table, and a lookup on another thread waits here until that
    // is done.
    std::call_once(once, [] {
        win::RegisterStringTable(kUiStrings, sizeof kUiStrings / sizeof kUiStrings[0]);
    });
}

std::string UiString(uint32_t id) {
    RegisterUiStrings();
    return win::LoadString(id);
}

// Part 1 of "Red|Green|Blue" moves start to 4, finds the next '|' at 9 and returns the five
// characters "Green". Part 3 runs out of separators and gives an empty string.
std::string UiStringPart(uint32_t id, int n) {
    const std::string text = UiString(id);
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = text.find('|', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    // The last part has no '|' after it, so it runs to the end of the text.
    const size_t end = text.find('|', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace ui
