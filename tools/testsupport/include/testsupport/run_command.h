// Runs an independent tool for an interop test and captures what it prints.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zmtest {

// Runs `args` (the program first) without a shell; its standard output (and error, when
// asked) ends up in `output`. The exit status, or -1 when it could not run.
int RunCommand(const std::vector<std::string>& args, std::string& output, bool withStderr = false);

// A program run in the background for a test, its standard output and error going to one
// file. Dropped while it still runs, it is killed and reaped.
class BackgroundProgram {
  public:
    BackgroundProgram() = default;
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // `environment`: "NAME=value" entries taking the place of the caller's of the same name.
    bool Start(const std::string& program, const std::string& outputFile,
               const std::vector<std::string>& environment = {});
    // False when the program is not running or the signal cannot be sent.
    bool Signal(int signal);
    // The exit status (128 + the signal when one ended it), or -1 when the program did not
    // end within `seconds`.
    int WaitForExit(int seconds = 30);

  private:
    pid_t pid_ = -1;
};

// The Python interpreter the build chose (ZM_PYTHON), else /usr/bin/python3.
std::string PythonPath();
// A file of the source tree (ZM_SOURCE_DIR + "/" + rel).
std::string SourcePath(const std::string& rel);

}  // namespace zmtest
