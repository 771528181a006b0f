/*
 * Creates one level of output folder and turns a refusal or failure into a message box plus, if a
 * device is given, an error code on it.
 */
#include "plugins/folder_maker.h"

#include <string>

#include "platform/files.h"
#include "platform/messages.h"

using namespace plugin_api;

namespace plugins {

bool MakeFolder(std::string_view path, PluginDevice* device, std::string_view caption) {
    if (path.find_first_of("\\/") == std::string_view::npos) {
        win::MessageBox(nullptr, "Parent directory shouldn't be Root directory", caption,
                        win::MB_OK);
        if (device)
            device->d_error = kErrorIllegalParentFolder;
        return false;
    }
    // Tested before creating, so a folder that already exists counts as success and shows no
    // message.
    if (win::DirectoryExists(path))
        return true;
    if (win::CreateDirectory(path))
        return true;
    win::MessageBox(nullptr, "Can't create output directory --> " + std::string(path), caption,
                    win::MB_OK);
    if (device)
        device->d_error = kErrorWriteFailure;
    return false;
}

}  // namespace plugins
