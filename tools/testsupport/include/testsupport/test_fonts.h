// The text tests' private font set-up: a fontconfig file whose only font is one fixed font
// file, so that text renders the same on every machine.
#pragma once

#include <string>

namespace zmtest {

// A temporary folder for a test program's files (removed at exit).
const std::string& TestWorkDir();

// A fontconfig file whose only font is the test font (removed at exit).
const std::string& TestFontConfig();

}  // namespace zmtest
