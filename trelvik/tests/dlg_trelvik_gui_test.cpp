#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "support/gui_kit.h"
#include "trelvik/dlg_trelvik.h"
#include "ui/wx/view.h"

namespace {

// Enter in the path field presses the "..." button: the file-open dialog comes, and a chosen
// file ends the dialog with it.
TEST(TrelvikDialog, EnterInThePathOpensTheChooser) {
    ZM_REQUIRE_DISPLAY();
    ui::ScriptedServices services;
    services.AnswerPath("C:\\cuts\\box.eps");
    trelvik::DlgTrelvik dlg;
    dlg.SetPath("C:\\cuts\\old.eps");
    ui::wxui::ModelDialog view(nullptr, dlg);
    const int result = zmgui::RunModalScripted(view, [&] {
        EXPECT_FALSE(zmgui::Screenshot(&view, "trelvik_setup").empty());
        wxWindow* edit = view.Control(trelvik::DlgTrelvik::IDC_PATH);
        ASSERT_NE(edit, nullptr);
        edit->SetFocus();
        zmgui::Settle(100);
        wxUIActionSimulator sim;
        sim.Char(WXK_RETURN);
        for (int i = 0; i < 50 && !dlg.IsEnded(); ++i)
            zmgui::Settle(20);
    });
    EXPECT_EQ(result, win::IDOK);
    EXPECT_EQ(services.FileRequests().size(), 1u);
    EXPECT_EQ(dlg.GetPath(), "C:\\cuts\\box.eps");
}

}  // namespace
