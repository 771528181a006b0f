#include "engine/output/output_settings.h"

#include "platform/program.h"

std::string DefaultRipSWDir() {
    return win::GetProgramDir() + "SW\\";
}
