// The views of the folder and language choosers.
#pragma once

#include "ui/select_dialogs.h"
#include "ui/wx/view.h"

class wxTreeCtrl;
class wxTreeEvent;

namespace ui::wxui {

// "Select Directory": the tree drawn from the model's items with the images of bitmap 133.
class SelectDirView : public ModelDialog {
  public:
    SelectDirView(wxWindow* parent, CSelectDirDlg& model);
    ~SelectDirView() override;
    wxTreeCtrl* Tree() const { return tree_; }

  protected:
    void BuildLayout() override;

  private:
    void Rebuild();
    void OnExpanding(wxTreeEvent& e);
    void OnCollapsing(wxTreeEvent& e);
    void OnSelChanged(wxTreeEvent& e);

    CSelectDirDlg& dlg_;
    wxTreeCtrl* tree_ = nullptr;
    bool syncing_ = false;
    bool pending_ = false;
};

// Registers the views of these dialogs (and of the progress box) for DoModal.
void RegisterSelectViews();

}  // namespace ui::wxui
