/*
 * Drives the dialog model through its notifications, with scripted answers standing in for the
 * file-open dialog, and checks when the dialog ends and what its buffer and edit then hold.
 */
#include "trelvik/dlg_trelvik.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trelvik::DlgTrelvik;

TEST(DlgTrelvik, ChooserDecidesTheOutcome) {
    ui::ScriptedServices services;
    DlgTrelvik dlg;
    dlg.SetPath("C:\\cuts\\old.eps");
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Caption(), "Setup Die Cut EPS File Dialog");
    EXPECT_EQ(dlg.GetDlgItemText(DlgTrelvik::IDC_PATH), "C:\\cuts\\old.eps");
    EXPECT_EQ(dlg.Control(win::IDOK).text, "...");

    // A cancelled chooser leaves the dialog open with its buffer empty.
    services.AnswerPath("");
    dlg.Notify(win::IDOK, ui::NotifyCode::Clicked);
    EXPECT_FALSE(dlg.IsEnded());
    // Only the buffer is emptied; the edit still holds old.eps, which the next OnOK reads back
    // before asking again.
    EXPECT_EQ(dlg.GetPath(), "");
    ASSERT_EQ(services.FileRequests().size(), 1u);
    const ui::FileDialogRequest r = services.FileRequests()[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.title, "Load EPS File");
    EXPECT_EQ(r.filter, "*.eps|*.eps|");
    EXPECT_EQ(r.defaultExt, "*.eps");
    EXPECT_EQ(r.flags, 0x1804u);
    EXPECT_EQ(r.initialPath, "");

    // A path the chooser's buffer cannot hold counts as no choice.
    services.AnswerPath("C:\\" + std::string(260, 'a') + ".eps");
    // The answer has 3 + 260 + 4 = 267 characters, above the 255 accepted, so OnOK returns before
    // storing it.
    dlg.Notify(win::IDOK, ui::NotifyCode::Clicked);
    EXPECT_FALSE(dlg.IsEnded());

    services.AnswerPath("C:\\cuts\\new.eps");
    dlg.Notify(win::IDOK, ui::NotifyCode::Clicked);
    EXPECT_EQ(dlg.Result(), win::IDOK);
    EXPECT_EQ(dlg.GetPath(), "C:\\cuts\\new.eps");
    EXPECT_EQ(dlg.GetDlgItemText(DlgTrelvik::IDC_PATH), "C:\\cuts\\new.eps");
}

TEST(DlgTrelvik, EntryTextIsCutToTheBuffer) {
    DlgTrelvik dlg;
    dlg.SetPath(std::string(300, 'p'));
    EXPECT_EQ(dlg.GetPath().size(), 259u);
    // Cancel ends the dialog without asking for a file, so this test scripts no answers.
    dlg.Notify(win::IDCANCEL, ui::NotifyCode::Clicked);
    EXPECT_EQ(dlg.Result(), win::IDCANCEL);
}

}  // namespace
