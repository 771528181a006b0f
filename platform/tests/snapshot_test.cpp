#include "platform/snapshot.h"

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A settings record with several fields, so that a torn or changed snapshot shows: every
// field is made from one version number.
struct Settings {
    int version = 0;
    std::string name = "v0";
    std::vector<int> table = std::vector<int>(64, 0);
};

Settings Make(int version) {
    Settings s;
    s.version = version;
    s.name = "v" + std::to_string(version);
    s.table.assign(64 + version % 7, version);
    return s;
}

bool Consistent(const Settings& s) {
    if (s.name != "v" + std::to_string(s.version) || s.table.size() != 64u + s.version % 7)
        return false;
    for (int v : s.table)
        if (v != s.version)
            return false;
    return true;
}

TEST(SnapshotStore, StartsWithTheGivenValues) {
    win::SnapshotStore<Settings> empty;
    ASSERT_NE(empty.Current(), nullptr);
    EXPECT_EQ(empty.Current()->version, 0);
    win::SnapshotStore<Settings> store(Make(3));
    EXPECT_EQ(store.Current()->version, 3);
    EXPECT_TRUE(Consistent(*store.Current()));
}

TEST(SnapshotStore, HeldSnapshotsKeepTheirValuesWhileNewOnesAreApplied) {
    constexpr int kReaders = 4;
    win::SnapshotStore<Settings> store(Make(1));
    std::latch taken(kReaders);  // every reader holds its snapshot
    std::latch applied(1);       // the new values are applied
    std::vector<int> before(kReaders, -1), after(kReaders, -1);
    std::vector<char> intact(kReaders, 0);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            std::shared_ptr<const Settings> held = store.Current();  // the job's snapshot
            taken.count_down();
            applied.wait();
            before[r] = held->version;
            intact[r] = Consistent(*held);
            after[r] = store.Current()->version;  // a new reader sees the new values
        });
    std::thread writer([&] {
        taken.wait();
        store.Apply(Make(2));
        store.Apply(Make(5));
        applied.count_down();
    });
    writer.join();
    for (auto& t : readers)
        t.join();
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(before[r], 1) << r;
        EXPECT_TRUE(intact[r]) << r;
        EXPECT_EQ(after[r], 5) << r;
    }
    EXPECT_EQ(store.Current()->version, 5);
}

// Readers take snapshots while a writer applies version after version: each snapshot is whole,
// stays as it was while held, and a reader never sees an older version after a newer one.
TEST(SnapshotStore, ConcurrentReadersAndWriterNeverSeeATornOrChangingSnapshot) {
    constexpr int kReaders = 4, kVersions = 2000;
    win::SnapshotStore<Settings> store(Make(0));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            int last = 0;
            std::shared_ptr<const Settings> held = store.Current();
            const int heldVersion = held->version;
            for (int i = 0; !done.load() || i < 10; ++i) {
                auto s = store.Current();
                if (!Consistent(*s) || s->version < last)
                    ++failures;
                last = s->version;
                if (i % 64 == 0 && (held->version != heldVersion || !Consistent(*held)))
                    ++failures;
            }
        });
    std::thread writer([&] {
        for (int v = 1; v <= kVersions; ++v)
            store.Apply(Make(v));
        done = true;
    });
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store.Current()->version, kVersions);
}

}  // namespace
