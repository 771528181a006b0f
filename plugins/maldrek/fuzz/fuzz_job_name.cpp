// Arbitrary bytes as the job and colour names a RIP sends: the first byte chooses the rules,
// the rest is the text. Cleaned names never hold a character a file name cannot hold and
// never name the folder itself or the one above it.
#include <cstdint>
#include <string>
#include <string_view>

#include "maldrek/job_name.h"
#include "plugins/names.h"

using namespace maldrek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    // The host's text fields are read up to their first zero, as the plug-in reads them.
    const std::string field = plugins::FieldText(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view text(field);
    JobNameRules rules;
    rules.keepJobExt = flags & 1;
    rules.utf8 = flags & 2;
    if (flags & 4)
        rules.jobExtExcept = {"PS", "pdf", ""};
    const int32_t number = static_cast<int32_t>(flags) - 128;
    for (const std::string& name :
         {JobNameFromText(text, number, rules), plugins::CleanName(text, rules.utf8)}) {
        for (char c : name)
            if (plugins::IsIllegalNameChar(c) || c == '\0')
                __builtin_trap();
    }
    const std::string job = JobNameFromText(text, number, rules);
    if (job.empty() || job == "." || job == "..")
        __builtin_trap();
    std::string folder = plugins::DecodeFolderSetting(text);
    (void)folder;
    return 0;
}
