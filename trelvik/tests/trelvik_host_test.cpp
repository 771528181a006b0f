// A host program without a window toolkit of its own: it loads libtrelvik.so with the
// platform loader and calls TrelvikSetup, playing the operator through ZmTestUiScript.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/library.h"
#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

std::deque<std::string> gScript;  // "dialog:1", "dialog:2", "open:<path>", "open:"
std::deque<std::string> gAsked;

}  // namespace

extern "C" int ZmTestUiScript(const char* what, const char* text, char* out, int outSize) {
    gAsked.push_back(std::string(what) + ":" + text);
    if (gScript.empty())
        return std::strcmp(what, "dialog") == 0 ? 2 : 0;
    std::string step = gScript.front();
    gScript.pop_front();
    const std::string answer = step.substr(step.find(':') + 1);
    if (std::strcmp(what, "dialog") == 0)
        return std::atoi(answer.c_str());
    if (answer.empty() || !out)
        return 0;
    std::snprintf(out, static_cast<size_t>(outSize), "%s", answer.c_str());
    return 1;
}

namespace {

using SetupFn = bool (*)(char*);

class TrelvikHost : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display: TrelvikSetup shows its dialog on one (the test "
                            "command starts Xvfb)";
        module = win::LoadLibrary(win::ToWindowsPath(ZM_TRELVIK_LIB));
        ASSERT_NE(module, nullptr) << win::LoaderErrorText();
        setup = reinterpret_cast<SetupFn>(win::GetProcAddress(module, "TrelvikSetup"));
        ASSERT_NE(setup, nullptr);
        // Nothing but the one function is exported.
        EXPECT_EQ(win::GetProcAddress(module, "RegisterTrelvikStrings"), nullptr);
        gScript.clear();
        gAsked.clear();
    }
    void TearDown() override {
        if (module)
            win::FreeLibrary(module);
    }
    win::HMODULE module = nullptr;
    SetupFn setup = nullptr;
};

TEST_F(TrelvikHost, ChosenFileComesBackAndCancelLeavesTheBuffer) {
    zmtest::Sandbox box;
    box.WriteFile("cuts/box.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
    const std::string chosen = box.WinPath("cuts\\box.eps");

    char buffer[260];
    std::snprintf(buffer, sizeof buffer, "C:\\old\\die.eps");
    gScript = {"dialog:1", "open:" + chosen};
    EXPECT_TRUE(setup(buffer));
    EXPECT_EQ(std::string(buffer), chosen);
    ASSERT_GE(gAsked.size(), 2u);
    EXPECT_EQ(gAsked[0], "dialog:C:\\old\\die.eps");
    EXPECT_EQ(gAsked[1], "open:Load EPS File");

    // Cancel at once: false, the buffer exactly as it was (past its terminator too).
    std::memset(buffer, 'z', sizeof buffer);
    std::snprintf(buffer, 40, "C:\\keep\\me.eps");
    char before[260];
    std::memcpy(before, buffer, sizeof buffer);
    gScript = {"dialog:2"};
    EXPECT_FALSE(setup(buffer));
    EXPECT_EQ(std::memcmp(before, buffer, sizeof buffer), 0);

    // The chooser cancelled (and a file that does not exist), then Cancel: false, unchanged.
    gScript = {"dialog:1", "open:", "dialog:1", "open:C:\\no\\such.eps", "dialog:2"};
    EXPECT_FALSE(setup(buffer));
    EXPECT_EQ(std::memcmp(before, buffer, sizeof buffer), 0);
    EXPECT_TRUE(gScript.empty());
}

}  // namespace
