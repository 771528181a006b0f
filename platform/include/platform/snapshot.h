// An immutable snapshot of a settings record and its replacement. Readers take the current
// snapshot and keep it as long as they work with it; applying new values makes a new
// snapshot and never changes one that a reader holds. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace win {

template <class T>
class SnapshotStore {
  public:
    SnapshotStore() : current_(std::make_shared<const T>()) {}
    explicit SnapshotStore(T initial) : current_(std::make_shared<const T>(std::move(initial))) {}

    // The snapshot current now (never null).
    std::shared_ptr<const T> Current() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }
    // Makes `values` the current snapshot; snapshots already taken stay as they were.
    void Apply(T values) {
        auto next = std::make_shared<const T>(std::move(values));
        std::lock_guard<std::mutex> lock(mutex_);
        current_.swap(next);
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> current_;
};

}  // namespace win
