/*
 * Yields the configured computer name, or the machine's own when none is set.
 */
#include "engine/layout/layout_settings.h"

#include "platform/machine.h"

namespace engine {

std::string ThisComputerName(const LayoutSettings& settings) {
    return settings.computerName.empty() ? win::ComputerName() : settings.computerName;
}

}  // namespace engine
