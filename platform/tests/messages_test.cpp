/*
 * Checks how message boxes are answered with nobody at the screen: by the default button, by a
 * queue of scripted answers or by an installed handler. It also covers the string tables, which
 * supply message texts by id. Handler and overrides are set through free functions and outlast the
 * call, so the tests that set them also clear them.
 */
#include "platform/messages.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxes, DefaultButtons) {
    // The MB_DEFBUTTON flags count from the left, so MB_YESNOCANCEL with MB_DEFBUTTON3 gives
    // Cancel. Without one the first button is the default, and an icon flag changes nothing.
    struct {
        uint32_t type;
        int answer;
    } cases[] = {{win::MB_OK, win::IDOK},
                 {win::MB_OKCANCEL | win::MB_DEFBUTTON2, win::IDCANCEL},
                 {win::MB_YESNO | win::MB_ICONQUESTION, win::IDYES},
                 {win::MB_YESNO | win::MB_DEFBUTTON2, win::IDNO},
                 {win::MB_YESNOCANCEL | win::MB_DEFBUTTON3, win::IDCANCEL},
                 {win::MB_ABORTRETRYIGNORE | win::MB_DEFBUTTON2, win::IDRETRY},
                 {win::MB_RETRYCANCEL, win::IDRETRY}};
    for (const auto& c : cases)
        EXPECT_EQ(win::DefaultButton(c.type), c.answer) << c.type;
}

TEST(MessageBoxes, HeadlessAnswersTheDefaultWithoutBlocking) {
    int answer = 0;
    std::thread worker(
        [&] { answer = win::MessageBox(nullptr, "Job failed", "tovra", win::MB_YESNO); });
    // Had the box waited for a user, this join would never return. It also makes reading answer
    // below free of a race.
    worker.join();
    EXPECT_EQ(answer, win::IDYES);
}

TEST(MessageBoxes, ScriptedAnswersAreRecorded) {
    win::SetAppName("Tovrane");
    win::ScriptedMessageBoxes script;
    script.Answer(win::IDNO);
    EXPECT_EQ(win::AfxMessageBox("Remove source?", win::MB_YESNO), win::IDNO);
    EXPECT_EQ(win::AfxMessageBox("Second", win::MB_YESNO), win::IDYES);  // queue empty: default
    auto shown = script.Shown();
    ASSERT_EQ(shown.size(), 2u);
    // AfxMessageBox takes no caption, so the application name set above is used.
    EXPECT_EQ(shown[0].caption, "Tovrane");
    EXPECT_EQ(shown[0].text, "Remove source?");
    EXPECT_EQ(shown[0].type, win::MB_YESNO);
}

TEST(MessageBoxes, AnInstalledHandlerIsAsked) {
    std::string seen;
    win::SetMessageBoxHandler([&](const win::MessageBoxRequest& r) {
        seen = r.text;
        return win::IDCANCEL;
    });
    EXPECT_EQ(win::MessageBox(nullptr, "shown", "c", win::MB_OKCANCEL), win::IDCANCEL);
    EXPECT_EQ(seen, "shown");
    // The handler refers to the local variable seen, so it must be gone before the test returns.
    win::SetMessageBoxHandler(nullptr);
}

TEST(StringTables, OverridesReplaceTextsById) {
    // Static, so the entries stay valid after the test has returned.
    static const win::StringEntry table[] = {{31234, "Unknown type"},
                                             {31240, "Ply version mismatch."}};
    win::RegisterStringTable(table, 2);
    EXPECT_EQ(win::LoadString(31234), "Unknown type");
    std::string s;
    // This form reports an unknown id through its return value.
    EXPECT_FALSE(win::LoadString(1, s));
    win::SetStringOverride(31234, "Unbekannter Typ");
    EXPECT_EQ(win::LoadString(31234), "Unbekannter Typ");
    // Dropping the overrides brings the registered text back; it was hidden, not replaced.
    win::ClearStringOverrides();
    EXPECT_EQ(win::LoadString(31234), "Unknown type");
    win::ScriptedMessageBoxes script;
    // The unsigned argument picks the form that takes a string id and looks the text up.
    win::AfxMessageBox(31240u);
    EXPECT_EQ(script.Shown().at(0).text, "Ply version mismatch.");
}

}  // namespace
