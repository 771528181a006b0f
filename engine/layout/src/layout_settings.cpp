#include "engine/layout/layout_settings.h"

#include "platform/machine.h"

std::string ThisComputerName(const LayoutSettings& settings) {
    return settings.computerName.empty() ? win::ComputerName() : settings.computerName;
}
