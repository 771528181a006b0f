// palvesto: the output plug-in of the output server that prints each page on a printer,
// typically for proofs. It asks for 24-bit colour lines, opens one document of one page per
// page on the chosen printer and draws the bands into it, placed by its paper mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "palvesto/print_surface.h"
#include "plugin_api/plugin_interface.h"

namespace palvesto {

// The PLUGIN entry: dispatches on the low 16 bits of the selector.
uint16_t Plugin(uint32_t selector, plugin_api::PluginDevice* device, void* params);

// The surface the plug-in prints on from now on (null: the CUPS surface, made at the next
// D_INITIALISE). A page still open on the old surface is discarded.
void SetPrintSurface(std::unique_ptr<PrintSurface> surface);

// The error text D_ERROR_TEXT gives for code 0x033.
std::string RecordedErrorText();

}  // namespace palvesto
