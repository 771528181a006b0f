#include "testsupport/run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zmtest {

int RunCommand(const std::vector<std::string>& args, std::string& output, bool withStderr) {
    output.clear();
    if (args.empty())
        return -1;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        if (withStderr)
            ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        output.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PythonPath() {
    const char* p = std::getenv("ZM_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

std::string SourcePath(const std::string& rel) {
    const char* root = std::getenv("ZM_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

}  // namespace zmtest
