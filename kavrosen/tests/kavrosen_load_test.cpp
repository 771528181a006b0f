// The library file loaded at run time: its three names, and the attach that refuses a
// missing or wrong-sized colour table.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using CmykToRgbFn = void (*)(unsigned char, unsigned char, unsigned char, unsigned char,
                             unsigned char*, unsigned char*, unsigned char*);
using CmykPixelToRgbFn = void (*)(const unsigned char*, unsigned char*);
using CmykBufferToRgbFn = void (*)(const unsigned char*, unsigned char*, int32_t);

// An unset variable gives an empty path, which SetUp reports as a failure.
std::string LibraryPath() {
    const char* p = std::getenv("KAVROSEN_LIBRARY");
    return p ? p : "";
}

// Gives each test a temporary folder of its own. The library looks for its table beside its own
// file, so a copy placed there can be paired with a table of any size.
class KavrosenLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(LibraryPath().empty()) << "KAVROSEN_LIBRARY is not set";
        // mkdtemp writes the final name into this array, so it must be writable.
        char pattern[] = "/tmp/kavrosen-load-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A copy of the library in a folder of its own, with `tableBytes` bytes of the real
    // table beside it (-1: no table file).
    std::string CopyWithTable(long tableBytes) {
        fs::path lib = fs::path(LibraryPath());
        fs::path copy = dir / lib.filename();
        fs::copy_file(lib, copy, fs::copy_options::overwrite_existing);
        // One test calls this repeatedly in the same folder; without the removal, the -1 case
        // would find the table of the call before.
        fs::remove(dir / "kavrosen.tbl");
        if (tableBytes >= 0) {
            std::ifstream in(lib.parent_path() / "kavrosen.tbl", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // Cuts the real table or pads it with zero bytes: 196609 adds one byte, 196607 drops
            // the last.
            bytes.resize(static_cast<size_t>(tableBytes), '\0');
            // The unnamed stream closes at the end of the statement, so the bytes are in the file
            // before the library is loaded.
            std::ofstream(dir / "kavrosen.tbl", std::ios::binary) << bytes;
        }
        return copy.string();
    }

    // Loads the file in a child process; its exit status and what it wrote to stderr.
    int LoadInChild(const std::string& path, std::string& errors) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 2);
            ::close(pipeFds[0]);
            // The attach runs inside dlopen. If it refuses the table, the child ends here with
            // 127; 5 means that the load or the name lookup failed in another way.
            void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            ::_exit(h && ::dlsym(h, "CmykToRgb") ? 0 : 5);
        }
        ::close(pipeFds[1]);
        char buf[512];
        ssize_t n;
        // The read ends only when no write end is open, hence the parent's close above. Emptying
        // the pipe before waiting keeps a child with much to say from blocking.
        while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
            errors.append(buf, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // -1 stands for a child ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
};

TEST_F(KavrosenLoad, FindsTheThreeNames) {
    // Loads the library from its real place into the test process itself, so a valid table must
    // lie beside it.
    void* h = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << ::dlerror();
    auto one = reinterpret_cast<CmykToRgbFn>(::dlsym(h, "CmykToRgb"));
    auto pixel = reinterpret_cast<CmykPixelToRgbFn>(::dlsym(h, "CmykPixelToRgb"));
    auto buffer = reinterpret_cast<CmykBufferToRgbFn>(::dlsym(h, "CmykBufferToRgb"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(pixel, nullptr);
    ASSERT_NE(buffer, nullptr);
    // Nothing else of the library is visible.
    EXPECT_EQ(::dlsym(h, "Convert"), nullptr);
    EXPECT_EQ(::dlsym(h, "gTable"), nullptr);

    unsigned char r = 0, g = 0, b = 0;
    one(0, 0, 0, 0, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255);
    const unsigned char cmyk[4] = {255, 0, 0, 0};
    unsigned char rgb[3] = {};
    pixel(cmyk, rgb);
    // Full cyan uses the same table entry for the high and the low nibbles, index 15 << 12 =
    // 61440. Green is 155 there: 155 + (155 >> 4) = 155 + 9 = 164.
    EXPECT_EQ(rgb[1], 164);
    unsigned char run[3] = {};
    // One pixel is below the ten that the vector loop needs, so the plain loop converts it. Blue
    // is 189 + 11 = 200.
    buffer(cmyk, run, 1);
    EXPECT_EQ(run[2], 200);
    ::dlclose(h);
}

TEST_F(KavrosenLoad, AttachNeedsATableOfExactSize) {
    std::string errors;
    // The exact size comes first, to show that a copied library does load and that the later
    // failures come from the table.
    EXPECT_EQ(LoadInChild(CopyWithTable(196608), errors), 0) << errors;
    // -1 leaves no file to open; the other sizes fail the size check. Both paths must end with 127
    // and name the table.
    for (long bytes : {-1L, 0L, 196607L, 196609L}) {
        SCOPED_TRACE(bytes);
        errors.clear();
        EXPECT_EQ(LoadInChild(CopyWithTable(bytes), errors), 127);
        EXPECT_NE(errors.find("colour table 10001"), std::string::npos) << errors;
    }
}

}  // namespace
