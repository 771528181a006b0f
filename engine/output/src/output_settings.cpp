#include "engine/output/output_settings.h"

#include "platform/program.h"

namespace engine {

std::string DefaultRipSWDir() {
    return win::GetProgramDir() + "SW\\";
}

}  // namespace engine
