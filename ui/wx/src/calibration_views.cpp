/*
 * Shows the calibration edit dialog in the generic layout, then puts a key filter on its value
 * fields.
 */
#include "ui/wx/calibration_views.h"

#include <wx/textctrl.h>

namespace ui::wxui {

CalibrationEditView::CalibrationEditView(wxWindow* parent, CCalibrationEditDlg& model)
    : ModelDialog(parent, model) {}

void CalibrationEditView::BuildLayout() {
    ModelDialog::BuildLayout();
    for (int i = 0; i < CCalibrationEditDlg::kRows; ++i) {
        wxWindow* field = Control(CCalibrationEditDlg::IDC_VALUE_FIRST + i);
        if (!field)
            continue;
        // CNumericEdit: of the typed characters only backspace, "." and the digits reach it.
        field->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
            const int key = e.GetKeyCode();
            // Skip passes the key on to the field; without it the character is swallowed. Codes
            // from 256 up are arrows and other special keys, tested first since the cast to char
            // would cut them down.
            if (key >= 256 || key == WXK_TAB || key == WXK_RETURN || key == WXK_DELETE ||
                CNumericEdit::AcceptChar(static_cast<char>(key)))
                e.Skip();
        });
    }
}

void RegisterCalibrationViews() {
    RegisterView(CCalibrationEditDlg::IDD, [](wxWindow* parent, DialogModel& model) {
        // The cast relies on this id being used by CCalibrationEditDlg models alone.
        return std::make_unique<CalibrationEditView>(parent,
                                                     static_cast<CCalibrationEditDlg&>(model));
    });
}

}  // namespace ui::wxui
