// The settings template of a plug-in as D_CBSTIOTEMPL sizes it and D_GETSTIOTEMPL writes it
// into the host's buffer: the StioField entries with the closing one, one zero byte (the one
// empty default text), then the names, each zero-terminated; inside the copy the default
// pointers point at the empty text and each name pointer at its copied name.
#pragma once

#include <cstdint>

#include "plugin_api/plugin_interface.h"

namespace plugins {

// sizeof(StioField) + 1, plus name length + 1 + sizeof(StioField) for every entry of non-zero
// type (53 and 53 + length where the entries are 52 bytes long).
int32_t TemplateSize(const plugin_api::StioField* fields);

// Writes the template into `destination` (TemplateSize bytes). PLUGIN_OK, or
// PLUGIN_UNSUPPORTED for a null destination or template.
uint16_t SerialiseTemplate(void* destination, const plugin_api::StioField* fields);

}  // namespace plugins
