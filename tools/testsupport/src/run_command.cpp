/*
 * Runs child processes in two ways: a blocking run whose output is collected through a pipe, and a
 * background run that writes to a file and is polled for its end. The background object keeps its
 * child in `pid_`, where a positive value means started and not yet reaped; starting, signalling,
 * waiting and destruction all go by it.
 */
#include "testsupport/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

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
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited. A program that execvp cannot start shows up as status 127.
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
    // Reads to the end before waiting, since a child that fills the pipe would block for ever if
    // nobody read. The end comes only when every write end is closed, the parent's own included.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        output.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundProgram::~BackgroundProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool BackgroundProgram::Start(const std::string& program, const std::string& outputFile,
                              const std::vector<std::string>& environment) {
    if (pid_ > 0)
        return false;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        // Names are compared together with their '=', so "PATH=" does not match "PATHEXT=".
        for (const std::string& mine : environment)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) ==
                                       std::string_view(mine).substr(0, mine.find('=') + 1);
        if (!replaced)
            env.emplace_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Has to follow the open: descriptor 2 becomes a copy of 1 and shares its file offset, so the
    // two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const bool ok = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        pid_ = -1;
    return ok;
}

bool BackgroundProgram::Signal(int signal) {
    return pid_ > 0 && ::kill(pid_, signal) == 0;
}

int BackgroundProgram::WaitForExit(int seconds) {
    // Polls every 50 ms, so 30 seconds are 600 rounds. On a timeout `pid_` stays set and a later
    // call can go on waiting.
    for (int i = 0; pid_ > 0 && i < seconds * 20; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may be given to another process, which must not be signalled
            // or killed.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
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
