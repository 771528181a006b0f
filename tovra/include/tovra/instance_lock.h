// The single-instance lock of the program: a lock file in the program folder, held by the
// running process for its whole life (the design's named mutex "Tovrane"). The lock goes with
// the process, so a crashed program never blocks the next start.
#pragma once

#include <string>

namespace tovra {

constexpr const char* kInstanceLockName = "Tovrane";

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock file "<name>.lock" in `folder` (Windows form) without waiting: false
    // when another process holds it (or the file cannot be made).
    bool Acquire(const std::string& folder, const std::string& name = kInstanceLockName);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace tovra
