// The folder maker of the output plug-ins: makes one folder level below an existing parent,
// with the plug-in's message boxes and status codes.
#pragma once

#include <string_view>

#include "plugin_api/plugin_interface.h"

namespace plugins {

// A path without any '\' or '/' is refused: message box "Parent directory shouldn't be Root
// directory" and d_error 0x3102. An existing folder is accepted. Otherwise one level is
// created; a failure shows "Can't create output directory --> <path>" and sets d_error
// 0x3101. Boxes carry `caption`. True when the folder exists afterwards.
bool MakeFolder(std::string_view path, plugin_api::PluginDevice* device, std::string_view caption);

}  // namespace plugins
