// Runs an independent tool for an interop test and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace zmtest {

// Runs `args` (the program first) without a shell; its standard output (and error, when
// asked) ends up in `output`. The exit status, or -1 when it could not run.
int RunCommand(const std::vector<std::string>& args, std::string& output, bool withStderr = false);

// The Python interpreter the build chose (ZM_PYTHON), else /usr/bin/python3.
std::string PythonPath();
// A file of the source tree (ZM_SOURCE_DIR + "/" + rel).
std::string SourcePath(const std::string& rel);

}  // namespace zmtest
