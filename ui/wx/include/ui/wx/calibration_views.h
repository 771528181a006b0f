// The views of the calibration dialogs: the manager and the coverage dialog use the generic
// layout; the Edit dialog's value fields take only what CNumericEdit lets through.
#pragma once

#include "ui/calibration_dlgs.h"
#include "ui/wx/view.h"

namespace ui::wxui {

class CalibrationEditView : public ModelDialog {
  public:
    CalibrationEditView(wxWindow* parent, CCalibrationEditDlg& model);

  protected:
    void BuildLayout() override;
};

// Registers the Edit dialog's view for DoModal.
void RegisterCalibrationViews();

}  // namespace ui::wxui
