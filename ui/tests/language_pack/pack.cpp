// A language pack for the tests: a shared library with the table of strings it replaces.
#include <cstddef>

#include "platform/messages.h"

namespace {

const win::StringEntry kStrings[] = {
    {59900, PACK_LANGUAGE}, {59901, PACK_OEM},     {59902, "DO_NOT_TRANSLATE_RCID_BELOW"},
    {59903, PACK_VERSION},  {59904, PACK_PRODUCT}, {103, PACK_SENDING},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const win::StringEntry* ZmLanguageStrings(
    size_t* count) {
    *count = sizeof kStrings / sizeof kStrings[0];
    return kStrings;
}
