#include "name_index.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/codepage.h"

namespace win::detail {

namespace {

// Folders with fewer entries are simply read again: the notifications would cost more.
constexpr size_t kIndexFrom = 64;
// The folders kept at once; the one used longest ago makes way.
constexpr size_t kMaxFolders = 32;

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Whether every change to a folder on the file system is seen by this machine's kernel, and
// so notified. A network file system changed by other machines is not: its folders are read
// at each look-up.
bool NotifiesEveryChange(const std::string& dir) {
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0)
        return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0x2FC12FC1:  // zfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlay
            return true;
        default:
            return false;
    }
}

// The key of a name: its code page spelling in lower case; empty for a name the code page
// cannot spell.
std::string KeyOf(std::string_view diskName) {
    std::string ansi = Utf8ToAnsi(diskName);
    if (AnsiToUtf8(ansi) != diskName)
        return {};
    return AnsiLower(ansi);
}

struct Folder {
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    std::map<std::string, std::set<std::string>> names;  // key -> names on disk

    void Add(std::string_view diskName) {
        std::string key = KeyOf(diskName);
        if (!key.empty())
            names[key].emplace(diskName);
    }
    void Remove(std::string_view diskName) {
        std::string key = KeyOf(diskName);
        auto it = names.find(key);
        if (it == names.end())
            return;
        it->second.erase(std::string(diskName));
        if (it->second.empty())
            names.erase(it);
    }
};

class NameIndex {
  public:
    ~NameIndex() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Find(const std::string& dir, std::string_view ansiName, std::string& found) {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (codePage_ != GetACP()) {
            DropAll();
            codePage_ = GetACP();
        }
        Drain();
        auto it = byDir_.find(dir);
        if (it != byDir_.end() && (it->second->dev != st.st_dev || it->second->ino != st.st_ino)) {
            Drop(it->second);  // another folder under that path now
            it = byDir_.end();
        }
        if (it != byDir_.end()) {
            lru_.splice(lru_.begin(), lru_, it->second);
            return Lookup(*it->second, ansiName, found);
        }
        Folder folder;
        folder.dir = dir;
        folder.dev = st.st_dev;
        folder.ino = st.st_ino;
        if (ReadFolder(folder) < kIndexFrom || !NotifiesEveryChange(dir) || !OpenNotifications())
            return Lookup(folder, ansiName, found);
        // A large folder is watched and read again: what changes from now on arrives as
        // notifications and is applied afterwards, in order.
        const int wd = ::inotify_add_watch(fd_, dir.c_str(), kWatchMask);
        if (wd < 0 || byWd_.count(wd) != 0)
            return Lookup(folder, ansiName, found);
        folder.names.clear();
        ReadFolder(folder);
        folder.wd = wd;
        lru_.push_front(std::move(folder));
        byDir_[dir] = lru_.begin();
        byWd_[wd] = lru_.begin();
        while (lru_.size() > kMaxFolders)
            Drop(std::prev(lru_.end()));
        return Lookup(lru_.front(), ansiName, found);
    }

  private:
    using Entry = std::list<Folder>::iterator;

    // Reads the names of the folder; returns how many entries it has.
    static size_t ReadFolder(Folder& folder) {
        size_t entries = 0;
        if (DIR* d = ::opendir(folder.dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                folder.Add(e->d_name);
                ++entries;
            }
            ::closedir(d);
        }
        return entries;
    }

    static bool Lookup(const Folder& f, std::string_view ansiName, std::string& found) {
        auto it = f.names.find(AnsiLower(ansiName));
        if (it == f.names.end() || it->second.empty())
            return false;
        found = *it->second.begin();
        return true;
    }

    bool OpenNotifications() {
        if (fd_ < 0 && !failed_) {
            fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            failed_ = fd_ < 0;
        }
        return fd_ >= 0;
    }

    void Drop(Entry e) {
        if (e->wd >= 0) {
            ::inotify_rm_watch(fd_, e->wd);
            byWd_.erase(e->wd);
        }
        byDir_.erase(e->dir);
        lru_.erase(e);
    }

    void DropAll() {
        while (!lru_.empty())
            Drop(lru_.begin());
    }

    // Applies the notifications that have arrived.
    void Drain() {
        if (fd_ < 0 || lru_.empty())
            return;
        alignas(inotify_event) char buf[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    DropAll();  // changes were lost: read the folders again
                    continue;
                }
                auto w = byWd_.find(ev->wd);
                if (w == byWd_.end())
                    continue;
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    Drop(w->second);
                    continue;
                }
                const std::string_view name(ev->name, ev->len ? ::strnlen(ev->name, ev->len) : 0);
                if (name.empty())
                    continue;
                if (ev->mask & (IN_CREATE | IN_MOVED_TO))
                    w->second->Add(name);
                else if (ev->mask & (IN_DELETE | IN_MOVED_FROM))
                    w->second->Remove(name);
            }
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    bool failed_ = false;
    uint32_t codePage_ = 0;
    std::list<Folder> lru_;
    std::unordered_map<std::string, Entry> byDir_;
    std::unordered_map<int, Entry> byWd_;
};

NameIndex& Index() {
    // Freed with the module that holds it: a plug-in's own copy goes when it is unloaded.
    static NameIndex index;
    return index;
}

}  // namespace

bool FindNameNoCase(const std::string& dir, std::string_view ansiName, std::string& found) {
    return Index().Find(dir, ansiName, found);
}

}  // namespace win::detail
