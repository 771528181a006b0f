// A profile file as Python's configparser (strict off) reads it: sections in file order, each
// with its keys and values in file order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "testsupport/run_command.h"

namespace tovratest {

using IniSection = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

// `file` in Windows form; fails the test when the reader fails.
inline std::vector<IniSection> ReadWithConfigParser(const std::string& file) {
    std::string out;
    const int rc =
        zmtest::RunCommand({zmtest::PythonPath(), zmtest::SourcePath("tools/profile/ini_dump.py"),
                            win::ResolvePath(file)},
                           out, true);
    EXPECT_EQ(rc, 0) << out;
    std::vector<IniSection> sections;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos)
            nl = out.size();
        const std::string line = out.substr(at, nl - at);
        at = nl + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
        } else if (!sections.empty()) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos)
                sections.back().second.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
    }
    return sections;
}

inline const IniSection* FindSection(const std::vector<IniSection>& sections,
                                     const std::string& name) {
    for (const IniSection& s : sections)
        if (s.first == name)
            return &s;
    return nullptr;
}

}  // namespace tovratest
