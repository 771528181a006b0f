/*
 * Loads a real shared object through LoadLibrary, GetProcAddress and FreeLibrary, and checks
 * handles, symbols and error codes. ZM_LIBRARY_FIXTURE is the Linux path of that object, so it is
 * turned into Windows form before loading. A successful load needs its own FreeLibrary, because
 * loads of one file are counted. After a failure GetLastError gives the Windows code and
 * LoaderErrorText the loader's wording.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

TEST(Library, LoadsByWindowsPathFindsSymbolsAndFrees) {
    std::string path = win::ToWindowsPath(ZM_LIBRARY_FIXTURE);
    ASSERT_EQ(path.substr(0, 3), "C:\\");
    win::HMODULE lib = win::LoadLibrary(path);
    ASSERT_NE(lib, nullptr) << win::LoaderErrorText();
    // The address comes back untyped and nothing checks the cast, so it must match the fixture's
    // int FixtureAnswer(). The plain name is found because the fixture declares it extern "C".
    auto answer = reinterpret_cast<int (*)()>(win::GetProcAddress(lib, "FixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Variables are looked up by name just like functions.
    EXPECT_NE(win::GetProcAddress(lib, "gFixtureCounter"), nullptr);

    EXPECT_EQ(win::GetProcAddress(lib, "NoSuchFunction"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
    EXPECT_NE(win::LoaderErrorText().find("NoSuchFunction"), std::string::npos);
    EXPECT_TRUE(win::FreeLibrary(lib));
    EXPECT_FALSE(win::FreeLibrary(nullptr));
}

TEST(Library, LoadsArePrivateAndCounted) {
    std::string path = win::ToWindowsPath(ZM_LIBRARY_FIXTURE);
    win::HMODULE a = win::LoadLibrary(path);
    ASSERT_NE(a, nullptr);
    // Loaded privately: the process's global lookup does not see its symbols.
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "FixtureAnswer"), nullptr);
    // A second load of the same file counts up; the library stays until both are freed.
    win::HMODULE b = win::LoadLibrary(path);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(win::FreeLibrary(a));
    // a has been freed but b still holds the library, so its code may be called. After the last
    // FreeLibrary this pointer must not be used.
    auto answer = reinterpret_cast<int (*)()>(win::GetProcAddress(b, "FixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(win::FreeLibrary(b));
}

TEST(Library, FilesThatAreNotLibrariesFailWithTheLoadersText) {
    zmtest::Sandbox box;
    box.WriteFile("devices/notes.i32", "this is not a shared object\n");
    box.MakeDir("devices/folder.i32");

    // Clears any code left by an earlier call, so the one read below comes from this load.
    win::SetLastError(0);
    EXPECT_EQ(win::LoadLibrary(box.WinPath("devices/notes.i32")), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_BAD_EXE_FORMAT);
    EXPECT_FALSE(win::LoaderErrorText().empty());

    EXPECT_EQ(win::LoadLibrary(box.WinPath("devices/missing.i32")), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
    // A folder gets the same code as a missing file, while an ordinary file that is no library
    // gets ERROR_BAD_EXE_FORMAT above.
    EXPECT_EQ(win::LoadLibrary(box.WinPath("devices/folder.i32")), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(win::LoadLibrary("Q:\\nowhere\\x.i32"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
}

TEST(Library, CaseOfTheNameDoesNotMatter) {
    zmtest::Sandbox box;
    std::string bytes;
    {
        FILE* f = std::fopen(ZM_LIBRARY_FIXTURE, "rb");
        ASSERT_NE(f, nullptr);
        char buf[65536];
        size_t n;
        // Copies the object byte for byte into memory; fread returning 0 ends the loop. It is then
        // written under a mixed-case name, so the lower-case load has to match each folder and the
        // file ignoring case.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    box.WriteFile("Devices/Sub/Acme.I32", bytes);
    win::HMODULE lib = win::LoadLibrary(box.WinPath("devices/sub/acme.i32"));
    ASSERT_NE(lib, nullptr) << win::LoaderErrorText();
    EXPECT_TRUE(win::FreeLibrary(lib));
}

}  // namespace
