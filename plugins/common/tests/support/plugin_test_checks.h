// The checks the tests of the output plug-ins share: the settings template's entries and the
// job name examples.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "plugin_api/plugin_interface.h"

namespace plugins::checks {

struct WantStioEntry {
    const char* name;
    int32_t offset, type, size, maximum;
};

// Expects the first `want.size()` entries of the template `t` to be those of `want`, each
// with minimum 0, the defaults pointing at the one empty text and reserved6 9 for the last
// (the setup text), 0 for the others, then the closing entry. The names' total length.
inline size_t ExpectStioEntries(const plugin_api::StioField* t,
                                std::span<const WantStioEntry> want) {
    size_t names = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(t[i].name, want[i].name);
        EXPECT_EQ(t[i].offset, want[i].offset);
        EXPECT_EQ(t[i].type, want[i].type);
        EXPECT_EQ(t[i].size, want[i].size);
        EXPECT_EQ(t[i].maximum, want[i].maximum);
        EXPECT_EQ(t[i].minimum, 0);
        EXPECT_EQ(t[i].default1, t[0].default1);
        EXPECT_EQ(t[i].default2, t[0].default1);
        EXPECT_EQ(t[i].reserved6, i + 1 == want.size() ? 9 : 0);
        names += std::strlen(t[i].name);
    }
    EXPECT_EQ(t[want.size()].type, 0);
    return names;
}

struct JobNameCase {
    const char* text;
    int32_t number;
    bool keepExt;
    const char* want;
};

// Expects the job name of each case from `nameOf(text, number, rules)`, the rules keeping
// the extension as the case says, with the JOBEXT_EXCEPT list {"PS"}.
template <class Rules, class NameOf>
void ExpectJobNames(std::span<const JobNameCase> cases, NameOf nameOf) {
    Rules rules;
    rules.jobExtExcept = {"PS"};
    for (const JobNameCase& c : cases) {
        rules.keepJobExt = c.keepExt;
        EXPECT_EQ(nameOf(c.text, c.number, rules), c.want) << c.text;
    }
}

}  // namespace plugins::checks
