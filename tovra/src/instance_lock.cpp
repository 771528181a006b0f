#include "tovra/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/paths.h"

namespace tovra {

bool InstanceLock::Acquire(const std::string& folder, const std::string& name) {
    Release();
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += name + ".lock";
    // The platform has no named mutexes; an advisory lock on a file of the program folder
    // plays that part and is dropped by the kernel when the process ends.
    const std::string linux = win::ResolvePath(path);
    const int fd = ::open(linux.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tovra
