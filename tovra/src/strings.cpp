/*
 * Holds the program's built-in English texts and turns an id into text. RegisterTovraStrings hands
 * the table to the platform layer once. TovraString asks win::LoadString first and falls back to
 * OwnString, which reads the table directly, and its two-argument form then puts a value into the
 * result.
 */
#include "tovra/strings.h"

#include <mutex>

#include "platform/messages.h"

namespace tovra {
namespace {

const win::StringEntry kStrings[] = {
    {IDS_MEMORY_ALLOCATE_ERROR, "Memory Allocate Error"},
    {IDS_ALREADY_RUNNING, "Tovrane is running on another window."},
    {IDS_CANT_ACCESS_FILE, "Error: Can't access file: %s"},
    {IDS_LANGUAGE_MISMATCH,
     "The language file (%s) does not match this program: %s version %s, language %s."},
    {IDS_LANGUAGE_MISMATCH_SHORT, "The language file (%s) does not match this program."},
    {IDS_SOCKET_CONNECT_ERROR, "Socket Connect Error!"},
    {IDS_VARNHOLD_DOWN, "Varnhold was down!  Workflow function was disabled"},
    {IDS_VARNHOLD_LOGIN_FAILED, "Can't login Varnhold, Workflow function was disabled."},
    {IDS_RESTART_LANGUAGE, "Restart program to activate the new setting."},
    {IDS_RESTART_SETTING, "Please restart the program to activate the new setting."},
    {IDS_CLOSING, "Waiting for program to clean up data ..."},
    {IDS_STILL_PRINTING, "The page is still in printing\nDo you really want to quit?"},
    {IDS_UNIT_INCH, "inch"},
    {IDS_UNIT_MM, "mm"},
    {IDS_UNIT_CM, "cm"},
    {IDS_UNIT_POINT, "point"},
    {IDS_LANGUAGE_NAME, "English"},
    {IDS_OEM_NAME, "Tovrane"},
    {IDS_VERSION, "RC6080916"},
    {IDS_PRODUCT, "Tovrane"},
};

}  // namespace

void RegisterTovraStrings() {
    // call_once lets lookups from several threads race here and still register the table a single
    // time.
    static std::once_flag once;
    std::call_once(once, [] { win::RegisterStringTable(kStrings, std::size(kStrings)); });
}

// Bypasses win::LoadString, so LoadLanguage can compare a pack with the program's own version and
// product. An unknown id gives an empty string.
std::string OwnString(uint32_t id) {
    for (const auto& e : kStrings)
        if (e.id == id)
            return e.text;
    return "";
}

std::string TovraString(uint32_t id) {
    RegisterTovraStrings();
    std::string text;
    if (!win::LoadString(id, text))
        text = OwnString(id);
    return text;
}

// Replaces the first "%s" only, so nested or repeated calls fill the markers from left to right.
// Text without a marker comes back unchanged.
std::string FillPercentS(std::string text, std::string_view arg) {
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

std::string TovraString(uint32_t id, std::string_view arg) {
    return FillPercentS(TovraString(id), arg);
}

}  // namespace tovra
