/*
 * Tests the calibration edit and manager dialogs against a calibration store kept in a sandbox
 * folder. Dialog models are driven by the calls a user's actions would cause, while scripted
 * message boxes and services take the place of prompts, path choices and nested dialogs. An answer
 * has to be queued before the notification that asks for it. Results are then checked in the
 * dialog's rows, in the store and on disk.
 */
#include "ui/calibration_dlgs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/messages.h"
#include "testsupport/sandbox.h"
#include "ui/ui_strings.h"

namespace {

using ui::CCalibrationEditDlg;
using ui::CCalibrationManagerDlg;

// A store with two CMYK calibrations.
struct CalFixture : ::testing::Test {
    void SetUp() override {
        box.MakeDir("cal");
        list.Load(box.WinPath("cal"));
        for (const char* name : {"Proof A", "Proof B"}) {
            auto curve = imaging::NewCalibrationCurve(imaging::CAL_COLORSPACE_CMYK);
            curve->SetName(name);
            curve->SetDescription(std::string("about ") + name);
            // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
            // both entries being there.
            ASSERT_NE(list.Add(*curve), nullptr);
        }
    }
    zmtest::Sandbox box;
    imaging::CCalibrationList list;
};

// Runs the Edit dialog as a test would: sets the fields, then OK; the dialog's result.
int EditWith(ui::DialogModel& model, const std::string& name, const std::string& description = "",
             std::vector<std::string> values = {}) {
    // The cast is not checked at run time, so this helper may only answer for a dialog that really
    // is the edit dialog.
    auto& dlg = static_cast<CCalibrationEditDlg&>(model);
    dlg.OnInitDialog();
    dlg.UserSetText(CCalibrationEditDlg::IDC_NAME, name);
    dlg.UserSetText(CCalibrationEditDlg::IDC_DESCRIPTION, description);
    // With no values given, the measured fields stay as OnInitDialog left them.
    for (size_t i = 0; i < values.size(); ++i)
        dlg.UserSetText(CCalibrationEditDlg::IDC_VALUE_FIRST + static_cast<int>(i), values[i]);
    dlg.OnOK();
    // A refused OK leaves the dialog open with no result of its own, so it is reported to the
    // caller as a cancel.
    return dlg.IsEnded() ? dlg.Result() : win::IDCANCEL;
}

TEST_F(CalFixture, NameRulesOfTheEditDialog) {
    struct Case {
        std::string name;
        std::string description;
        uint32_t message;  // 0: accepted
    };
    // The length rows sit on both sides of each limit: 63 and 64 characters for the name, 127 and
    // 128 for the description. The last two rows show that names are compared without regard to
    // case, and that the calibration being edited does not clash with itself.
    const Case cases[] = {
        {std::string(63, 'n'), "", 0},
        {std::string(64, 'n'), "", ui::IDS_CAL_NAME_TOO_LONG},
        {"ok", std::string(127, 'd'), 0},
        {"ok", std::string(128, 'd'), ui::IDS_CAL_DESCRIPTION_TOO_LONG},
        {"  \t ", "", ui::IDS_CAL_EMPTY_NAME},
        {"a/b", "", ui::IDS_CAL_NAME_CHARACTERS},
        {"PROOF b", "", ui::IDS_CAL_NAME_USED},  // another calibration's, in other case
        {"proof a", "", 0},                      // its own, in other case
    };
    for (const Case& c : cases) {
        auto curve = list.LoadCurve("Proof A");
        ASSERT_NE(curve, nullptr);
        // New boxes for each row, so the count checked below covers that row alone.
        win::ScriptedMessageBoxes boxes;
        CCalibrationEditDlg dlg(*curve, list, 0);
        dlg.OnInitDialog();
        dlg.UserSetText(CCalibrationEditDlg::IDC_NAME, c.name);
        dlg.UserSetText(CCalibrationEditDlg::IDC_DESCRIPTION, c.description);
        dlg.OnOK();
        if (c.message == 0) {
            EXPECT_TRUE(dlg.IsEnded()) << c.name;
            EXPECT_TRUE(boxes.Shown().empty()) << c.name;
        } else {
            // A refused name must leave the dialog open, so that the user can correct it.
            EXPECT_FALSE(dlg.IsEnded()) << c.name;
            ASSERT_EQ(boxes.Shown().size(), 1u) << c.name;
            EXPECT_EQ(boxes.Shown()[0].text, ui::UiString(c.message)) << c.name;
        }
    }
    // Blanks at both ends go, and the inner run of three spaces shrinks to one.
    EXPECT_EQ(ui::NormaliseCalibrationName("  Press   proof\t "), "Press proof");
}

TEST_F(CalFixture, MeasuredValuesAndChannels) {
    auto curve = list.LoadCurve("Proof A");
    CCalibrationEditDlg dlg(*curve, list, 0);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Caption(), "Edit from uncalibrated");
    // Only the first character is compared, since the label goes on after the channel letter.
    EXPECT_EQ(dlg.GetDlgItemText(CCalibrationEditDlg::IDC_LABEL_FIRST + 1).substr(0, 1), "C");
    EXPECT_EQ(dlg.Control(ui::CCalibrationEditDlg::IDC_CHANNEL).items.size(), 4u);
    auto set = [&](std::vector<std::string> v) {
        // Points without a given value get "100", the top of the range. {"10", "9"} thus becomes
        // 10, 9, 100, 100 and so on, and the only fall is the one the row is about.
        for (int i = 0; i < curve->GetPointCount(); ++i)
            dlg.UserSetText(CCalibrationEditDlg::IDC_VALUE_FIRST + i,
                            i < static_cast<int>(v.size()) ? v[i] : "100");
    };
    struct Case {
        std::vector<std::string> values;
        bool ok;
    };
    // Equal neighbours are accepted, as 10, 10, 12 shows. 10 followed by 9 falls and is refused,
    // and 101 is above the allowed 100.
    const Case cases[] = {{{"10", "10", "12"}, true}, {{"10", "9"}, false}, {{"101"}, false}};
    for (const Case& c : cases) {
        win::ScriptedMessageBoxes boxes;
        set(c.values);
        EXPECT_EQ(dlg.ValidateChannel(), c.ok) << c.values[0] << " " << c.values.size();
        EXPECT_EQ(boxes.Shown().empty(), c.ok);
        // Only the falling row has two values, so the size picks it out. Its message has to name
        // the two patches by the labels the dialog shows.
        if (c.values.size() == 2 && !c.ok) {
            const std::string l0 = dlg.GetDlgItemText(CCalibrationEditDlg::IDC_LABEL_FIRST);
            const std::string l1 = dlg.GetDlgItemText(CCalibrationEditDlg::IDC_LABEL_FIRST + 1);
            EXPECT_EQ(boxes.Shown()[0].text,
                      "The measured value is not monotonic; please adjust "
                      "patch '" +
                          l0 + "' or '" + l1 + "'");
        }
    }
    // An invalid value keeps the channel shown.
    {
        win::ScriptedMessageBoxes boxes;
        set({"101"});
        dlg.UserSetSelection(CCalibrationEditDlg::IDC_CHANNEL, 2);
        // The box already stands on 2 when the dialog hears of the change, so a refusal has to put
        // the selection back to 0 as well as keep the current channel.
        dlg.Notify(CCalibrationEditDlg::IDC_CHANNEL, ui::NotifyCode::SelChange);
        EXPECT_EQ(dlg.CurrentChannel(), 0);
        EXPECT_EQ(dlg.GetSelection(CCalibrationEditDlg::IDC_CHANNEL), 0);
    }
    set({"1", "2"});
    dlg.UserSetSelection(CCalibrationEditDlg::IDC_CHANNEL, 3);
    dlg.Notify(CCalibrationEditDlg::IDC_CHANNEL, ui::NotifyCode::SelChange);
    EXPECT_EQ(dlg.CurrentChannel(), 3);
    // Leaving a channel with valid values stores them in the curve: the second field held "2",
    // which is now point 1 of channel 0.
    EXPECT_DOUBLE_EQ(curve->GetMeasured(0, 1), 2);
    EXPECT_EQ(dlg.GetDlgItemText(CCalibrationEditDlg::IDC_LABEL_FIRST).substr(0, 1), "K");
    // The field's text is rounded to two decimals when it loses the focus.
    dlg.UserSetText(CCalibrationEditDlg::IDC_VALUE_FIRST + 4, "12.345");
    dlg.OnKillFocusValue(4);
    EXPECT_EQ(dlg.GetDlgItemText(CCalibrationEditDlg::IDC_VALUE_FIRST + 4), "12.35");
    // Character 8 is backspace, which must pass or typed digits could not be deleted.
    EXPECT_TRUE(ui::CNumericEdit::AcceptChar('7') && ui::CNumericEdit::AcceptChar('.') &&
                ui::CNumericEdit::AcceptChar(8));
    // Values run from 0 to 100 as plain decimals, so neither a sign nor an exponent is accepted.
    EXPECT_FALSE(ui::CNumericEdit::AcceptChar('-') || ui::CNumericEdit::AcceptChar('e'));
}

// The steps build on one another: Copy makes Proof C, the edit turns it into Proof D, and export,
// coverage and delete then act on that same selected row. Moving a step changes what the later
// ones work on.
TEST_F(CalFixture, ManagerButtonsAndActions) {
    // The dialog is not handed this object, so it has to exist while the dialog's notifications
    // run.
    ui::ScriptedServices services;
    CCalibrationManagerDlg dlg(list);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Control(CCalibrationManagerDlg::IDC_COLOR_SPACE).items,
              std::vector<std::string>{"CMYK"});
    ASSERT_EQ(dlg.Rows().size(), 2u);
    // A list item joins name and description with a tab.
    EXPECT_EQ(dlg.Control(CCalibrationManagerDlg::IDC_LIST).items[0], "Proof A\tabout Proof A");
    // These controls act on the selected calibration, so they stay disabled until a row is
    // selected.
    for (int id : {1004, 1005, 1006, 1104, 1105, 1003})
        EXPECT_FALSE(dlg.Control(id).enabled) << id;
    dlg.UserSetSelection(CCalibrationManagerDlg::IDC_LIST, 1);
    dlg.Notify(CCalibrationManagerDlg::IDC_LIST, ui::NotifyCode::SelChange);
    for (int id : {1004, 1005, 1006, 1104, 1105, 1003})
        EXPECT_TRUE(dlg.Control(id).enabled) << id;

    // Copy: the new calibration is named in the Edit dialog, added and selected.
    services.AnswerDialog([](ui::DialogModel& m) { return EditWith(m, "Proof C", "copy"); });
    dlg.Notify(CCalibrationManagerDlg::IDC_COPY, ui::NotifyCode::Clicked);
    ASSERT_EQ(dlg.Rows().size(), 3u);
    // Two rows were there before, so the copy is found at index 2.
    EXPECT_EQ(dlg.GetSelection(CCalibrationManagerDlg::IDC_LIST), 2);
    EXPECT_TRUE(list.Exists("Proof C"));

    // Edit from the uncalibrated target renames: the old entry goes, the new is selected.
    services.AnswerDialog([](ui::DialogModel& m) { return EditWith(m, "Proof D", "edited"); });
    dlg.Notify(CCalibrationManagerDlg::IDC_EDIT_UNCALIBRATED, ui::NotifyCode::Clicked);
    EXPECT_FALSE(list.Exists("Proof C"));
    EXPECT_TRUE(list.Exists("Proof D"));
    // The row is reached through the selection, so this check does not depend on where the renamed
    // entry lands.
    EXPECT_EQ(dlg.Rows()[dlg.GetSelection(CCalibrationManagerDlg::IDC_LIST)].entry->name,
              "Proof D");

    // Export writes the chosen file.
    services.AnswerPath(box.WinPath("out.cal"));
    dlg.Notify(CCalibrationManagerDlg::IDC_EXPORT, ui::NotifyCode::Clicked);
    EXPECT_TRUE(box.Exists("out.cal"));
    EXPECT_EQ(services.FileRequests().back().defaultExt, ".cal");
    EXPECT_EQ(services.FileRequests().back().filter, "Calibration Files (*.cal)|*.cal||");

    // Coverage saves the percents under the same name.
    services.AnswerDialog([](ui::DialogModel& m) {
        m.OnInitDialog();
        m.UserSetValue(ui::CCoverageDlg::IDC_SLIDER_FIRST + 1, 150);
        // The value is set first and the change notified after it, as with a real slider; the
        // number field must then show the new value.
        m.Notify(ui::CCoverageDlg::IDC_SLIDER_FIRST + 1, ui::NotifyCode::Change);
        EXPECT_EQ(m.GetDlgItemText(ui::CCoverageDlg::IDC_NUMBER_FIRST + 1), "150");
        m.OnOK();
        return m.Result();
    });
    dlg.Notify(CCalibrationManagerDlg::IDC_COVERAGE, ui::NotifyCode::Clicked);
    // The curve is loaded from the store again, which shows that the percent was saved and not
    // just held by the dialog.
    EXPECT_EQ(list.LoadCurve("Proof D")->GetPercent(1), 150);

    // Delete removes the file and the index section at once.
    dlg.Notify(CCalibrationManagerDlg::IDC_DELETE, ui::NotifyCode::Clicked);
    EXPECT_FALSE(list.Exists("Proof D"));
    // The curve's file is named after its calibration, so its path follows from the name.
    EXPECT_FALSE(std::filesystem::exists(box.Path("cal/Proof D.cal")));
    EXPECT_EQ(dlg.Rows().size(), 2u);
}

TEST_F(CalFixture, MissingCurveFileShows402AndCanBeDeleted) {
    // The file is removed without telling the list, so the entry still has a row but its curve can
    // no longer be loaded.
    std::filesystem::remove(box.Path("cal/Proof A.cal"));
    ui::ScriptedServices services;
    CCalibrationManagerDlg dlg(list);
    dlg.OnInitDialog();
    dlg.UserSetSelection(CCalibrationManagerDlg::IDC_LIST, 0);
    for (int id : {1104, 1105, 1004, 1005, 1006}) {
        // A new set of boxes for each button shows that every one of them reports the bad entry,
        // exactly once.
        win::ScriptedMessageBoxes boxes;
        dlg.Notify(id, ui::NotifyCode::Clicked);
        ASSERT_EQ(boxes.Shown().size(), 1u) << id;
        EXPECT_EQ(boxes.Shown()[0].text, "Invalid calibration entry, delete please !");
    }
    // The load is tried before a nested dialog opens, so none was run for the five buttons.
    EXPECT_EQ(services.DialogsRun(), 0);
    // Delete must work without a readable curve, as it is the way out that the message tells the
    // user to take.
    dlg.Notify(CCalibrationManagerDlg::IDC_DELETE, ui::NotifyCode::Clicked);
    EXPECT_FALSE(list.Exists("Proof A"));
}

TEST_F(CalFixture, ImportNamesTheCurveAndUnreadableFileGives403) {
    ui::ScriptedServices services;
    CCalibrationManagerDlg dlg(list);
    dlg.OnInitDialog();
    box.WriteFile("bad.cal", "nonsense");
    services.AnswerPath(box.WinPath("bad.cal"));
    {
        win::ScriptedMessageBoxes boxes;
        dlg.Notify(CCalibrationManagerDlg::IDC_IMPORT, ui::NotifyCode::Clicked);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, "Failed to load calibration file !");
    }
    auto curve = list.LoadCurve("Proof B");
    // Writes a copy of Proof B's curve outside the store, which gives the import a well-formed
    // file.
    imaging::WriteCalFile(box.WinPath("good.cal"), *curve);
    services.AnswerPath(box.WinPath("good.cal"));
    // Starts as something other than the expected empty text, so the check below also fails if the
    // dialog was never run.
    std::string shownName = "?";
    services.AnswerDialog([&](ui::DialogModel& m) {
        m.OnInitDialog();
        // Has to be read before EditWith, which types a name into the same field.
        shownName = m.GetDlgItemText(CCalibrationEditDlg::IDC_NAME);
        return EditWith(m, "Imported");
    });
    dlg.Notify(CCalibrationManagerDlg::IDC_IMPORT, ui::NotifyCode::Clicked);
    EXPECT_EQ(shownName, "");
    EXPECT_TRUE(list.Exists("Imported"));
    // The two from the fixture plus the import; the unreadable file added no row.
    EXPECT_EQ(dlg.Rows().size(), 3u);
}

// An edit whose curve cannot be stored does not lose the calibration it replaced.
TEST_F(CalFixture, FailedStoreAfterEditKeepsTheOldCalibration) {
    box.MakeDir("cal/Blocked.cal");  // no curve file can be written under this name
    ui::ScriptedServices services;
    CCalibrationManagerDlg dlg(list);
    dlg.OnInitDialog();
    dlg.UserSetSelection(CCalibrationManagerDlg::IDC_LIST, 0);
    // The name itself passes the edit dialog's rules, so the failure comes only when the curve is
    // stored.
    services.AnswerDialog([](ui::DialogModel& m) { return EditWith(m, "Blocked", "x"); });
    dlg.Notify(CCalibrationManagerDlg::IDC_EDIT_UNCALIBRATED, ui::NotifyCode::Clicked);
    EXPECT_FALSE(list.Exists("Blocked"));
    ASSERT_TRUE(list.Exists("Proof A"));
    // Name, curve and description are each checked, because removing or changing the old entry too
    // early could spoil just one of them.
    EXPECT_NE(list.LoadCurve("Proof A"), nullptr);
    EXPECT_EQ(list.Find("Proof A")->description, "about Proof A");
    EXPECT_EQ(dlg.Rows().size(), 2u);
}

TEST_F(CalFixture, EditCurveModesAndSelectFolder) {
    auto curve = list.LoadCurve("Proof A");
    ui::ScriptedServices services;
    // Mode 3 is not accepted: the call returns as if cancelled and opens no dialog.
    EXPECT_EQ(ui::EditCurve(*curve, list, 3), win::IDCANCEL);
    EXPECT_EQ(services.DialogsRun(), 0);
    // Mode 1 starts from the identity; Cancel leaves the curve unchanged.
    services.AnswerDialog([&](ui::DialogModel& m) {
        m.OnInitDialog();
        EXPECT_EQ(m.Caption(), "Edit from calibrated");
        return win::IDCANCEL;
    });
    // Gives the curve a known value before the dialog runs, so that a change surviving Cancel
    // would show.
    curve->SetMeasured(0, 5, 40);
    EXPECT_EQ(ui::EditCurve(*curve, list, 1), win::IDCANCEL);
    EXPECT_DOUBLE_EQ(curve->GetMeasured(0, 5), 40);

    services.AnswerPath("D:\\jobs");
    // The string works both ways: its value is the folder the chooser starts in, and the chosen
    // folder replaces it.
    std::string folder = "C:\\";
    EXPECT_EQ(ui::SelectFolder(folder), 1);
    EXPECT_EQ(folder, "D:\\jobs");
    EXPECT_EQ(services.FolderRequests()[0].title, "Select Folder");
    EXPECT_EQ(services.FolderRequests()[0].initialFolder, "C:\\");
}

}  // namespace
