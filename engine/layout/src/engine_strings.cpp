/*
 * Keeps the engine's user-visible messages by id and hands them out as strings, with an optional
 * argument put in place of a placeholder. The table is registered with the platform on the first
 * request, so callers need no set-up.
 */
#include "engine/layout/engine_strings.h"

#include <mutex>

#include "platform/messages.h"

namespace engine {

namespace {

const win::StringEntry kEngineStrings[] = {
    {IDS_IMAGE_NOT_FOUND, "Image (%s) not found"},
    {IDS_IMAGE_RESOLUTION, "Image (%s) Resolution not match"},
    {IDS_PROOF_NOT_READY, "Proof image not ready, Try it later"},
    {IDS_CANT_CREATE_FILE, "Error: Can't create file: %s"},
    {IDS_CANT_ACCESS_FILE, "Error: Can't access file: %s"},
    {IDS_PLY_UNKNOWN_TYPE, "Unknown type"},
    {IDS_PLY_VERSION_MISMATCH, "Ply version mismatch."},
    {IDS_PROOF_CORRUPTED, "Proof FIle:%s Corrupted\nDo you want  to fix it?"},
};

}  // namespace

std::string EngineString(uint32_t id) {
    static std::once_flag once;
    // Registration runs once even when several threads ask for their first string together.
    std::call_once(once, [] {
        win::RegisterStringTable(kEngineStrings, sizeof kEngineStrings / sizeof kEngineStrings[0]);
    });
    return win::LoadString(id);
}

std::string EngineString(uint32_t id, std::string_view arg) {
    std::string text = EngineString(id);
    size_t at = text.find("%s");
    // A text without %s comes back unchanged and the argument is dropped.
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

}  // namespace engine
