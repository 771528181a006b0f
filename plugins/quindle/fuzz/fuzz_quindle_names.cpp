// Arbitrary bytes as the job and colour names the output server sends: the first byte
// chooses the rules and the page delimiter, the text is split at its first zero into job
// name and colour name. The names of the files never leave the output folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/names.h"
#include "quindle/naming.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view color;
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        color = text.substr(zero + 1);
        text = text.substr(0, zero);
    }
    JobNameRules rules;
    rules.keepJobExt = flags & 1;
    if (flags & 2)
        rules.jobExtExcept = {"PS", "pdf", ""};
    const int32_t number = static_cast<int32_t>(flags) - 128;
    const std::string job = JobNameFromText(text, number, rules);
    if (job.empty() || job.size() > kMaxJobNameLength)
        __builtin_trap();
    for (char c : job)
        if (plugins::IsIllegalNameChar(c) || c == '\0')
            __builtin_trap();

    static const char* const kDelimiters[] = {"-", "\\", "/", "", "_", "x"};
    const std::string base = OutputBaseName(ParseJobNumbers(job), kDelimiters[(flags >> 2) % 6]);
    const std::string fromJob = ColorFromJobName(color, text);
    char field[32];
    StoreColorName(field, sizeof field, fromJob.empty() ? color : fromJob);
    if (field[31] != '\0')
        __builtin_trap();
    const std::string colorText = ColorText(plugins::FieldText(field), flags & 0x80);
    const std::string path = TempPath("C:\\out", base, colorText, flags >> 5);
    if (path.compare(0, 7, "C:\\out\\") != 0 || path.find_first_of("\\/", 7) != std::string::npos)
        __builtin_trap();
    return 0;
}
