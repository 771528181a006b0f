/*
 * Fills a curve list in a sandbox directory, then drives the manager dialog and the two dialogs
 * opened from it by feeding control events to their views. The outer script runs inside the
 * manager's modal loop. Before each click that opens a child dialog it arms a second script, which
 * works in the child and closes it with OK. The results are read from the list afterwards, so the
 * test covers the whole way from control to stored curve.
 */
#include <wx/app.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "platform/sync.h"
#include "support/gui_kit.h"
#include "testsupport/sandbox.h"
#include "ui/calibration_dlgs.h"
#include "ui/wx/calibration_views.h"

namespace {

using namespace ui::wxui;

TEST(CalibrationDialogs, ManagerRunsCoverageAndEdit) {
    ZM_REQUIRE_DISPLAY();
    zmtest::Sandbox box;
    box.MakeDir("cal");
    imaging::CCalibrationList list;
    list.Load(box.WinPath("cal"));
    for (const char* name : {"Press proof", "Newsprint"}) {
        auto curve = imaging::NewCalibrationCurve(imaging::CAL_COLORSPACE_CMYK);
        curve->SetName(name);
        curve->SetDescription(std::string(name) + " on the Epson");
        list.Add(*curve);
    }
    win::MainLoop loop;
    InstallWindowServices(loop);
    RegisterCalibrationViews();
    ui::CCalibrationManagerDlg dlg(list);
    ModelDialog view(nullptr, dlg);
    std::string coverageShot, editShot;
    const int result = zmgui::RunModalScripted(view, [&] {
        EXPECT_FALSE(view.Control(ui::CCalibrationManagerDlg::IDC_COVERAGE)->IsEnabled());
        zmgui::SelectListRow(view.Control(ui::CCalibrationManagerDlg::IDC_LIST), 0);
        EXPECT_TRUE(view.Control(ui::CCalibrationManagerDlg::IDC_COVERAGE)->IsEnabled());
        EXPECT_FALSE(zmgui::Screenshot(&view, "calibration_manager").empty());

        // Must be armed before the click below: that click returns only once the coverage dialog
        // has closed, so nothing after it could reach the open dialog.
        zmgui::WhenModalOpens([&](wxWindow* w) {
            auto* coverage = static_cast<ModelDialog*>(w);
            coverageShot = zmgui::Screenshot(coverage, "calibration_coverage");
            auto* slider = dynamic_cast<wxSlider*>(coverage->Control(1212));
            ASSERT_NE(slider, nullptr);
            slider->SetValue(140);
            // Setting a slider's value from code sends no event, so the move is sent by hand with
            // the same 140. The label 1222 follows from this event.
            wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
            moved.SetInt(140);
            slider->GetEventHandler()->ProcessEvent(moved);
            EXPECT_EQ(FromWx(coverage->Control(1222)->GetLabel()), "140");
            zmgui::Click(coverage->Control(win::IDOK));
        });
        zmgui::Click(view.Control(ui::CCalibrationManagerDlg::IDC_COVERAGE));

        zmgui::WhenModalOpens([&](wxWindow* w) {
            auto* edit = static_cast<ModelDialog*>(w);
            editShot = zmgui::Screenshot(edit, "calibration_edit");
            // The extra blanks test the clean-up of names: "  Press   proof 2 " is stored as
            // "Press proof 2", with the ends trimmed and inner runs cut to one blank.
            zmgui::TypeText(edit->Control(ui::CCalibrationEditDlg::IDC_NAME), "  Press   proof 2 ");
            zmgui::Click(edit->Control(win::IDOK));
        });
        zmgui::Click(view.Control(ui::CCalibrationManagerDlg::IDC_EDIT_UNCALIBRATED));
        zmgui::Click(view.Control(win::IDCANCEL));
    });
    RemoveWindowServices();
    EXPECT_EQ(result, win::IDCANCEL);
    EXPECT_FALSE(coverageShot.empty());
    EXPECT_FALSE(editShot.empty());
    ASSERT_TRUE(list.Exists("Press proof 2"));
    EXPECT_FALSE(list.Exists("Press proof"));
    // The 140 was set under the old name, so this also shows that renaming keeps the coverage.
    EXPECT_EQ(list.LoadCurve("Press proof 2")->GetPercent(1), 140);
}

}  // namespace
