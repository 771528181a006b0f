#include "engine/layout/engine_strings.h"

#include <mutex>

#include "platform/messages.h"

namespace engine {

namespace {

const win::StringEntry kEngineStrings[] = {
    {IDS_PLY_UNKNOWN_TYPE, "Unknown type"},
    {IDS_PLY_VERSION_MISMATCH, "Ply version mismatch."},
};

}  // namespace

std::string EngineString(uint32_t id) {
    static std::once_flag once;
    std::call_once(once, [] {
        win::RegisterStringTable(kEngineStrings, sizeof kEngineStrings / sizeof kEngineStrings[0]);
    });
    return win::LoadString(id);
}

}  // namespace engine
