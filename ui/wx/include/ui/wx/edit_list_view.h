// The view of the editable list: a report list whose cells open the model's in-place combo
// and edit. The model's messages to the dialog (0x83FC, 0x83FD) reach the list's parent as
// the events below, sent at once like SendMessage.
#pragma once

#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "ui/edit_list_ctrl.h"

namespace ui::wxui {

// 0x83FC: GetInt() is the column; GetClientData() the std::vector<std::string> to fill.
wxDECLARE_EVENT(EVT_EDITLIST_GETCHOICES, wxCommandEvent);
// 0x83FD: GetInt() is the list's control id; GetClientData() the ui::NMLVDISPINFO.
wxDECLARE_EVENT(EVT_EDITLIST_CHANGED, wxCommandEvent);

class EditListView : public wxListCtrl {
  public:
    EditListView(wxWindow* parent, CEditListCtrl& model, const wxSize& size = wxSize(360, 160));
    ~EditListView() override;

    CEditListCtrl& Model() { return model_; }
    wxComboBox* ComboWindow() const { return combo_; }
    wxTextCtrl* EditWindow() const { return edit_; }
    // The list's inner window, which gets the mouse.
    wxWindow* Body() const;
    // Client point of a cell's middle in the body.
    wxPoint CellPoint(int row, int column) const;

  private:
    void SyncGeometry();
    void SyncFromModel();
    void OnLeftDown(wxMouseEvent& e);

    CEditListCtrl& model_;
    wxComboBox* combo_ = nullptr;
    wxTextCtrl* edit_ = nullptr;
    bool syncing_ = false;
};

}  // namespace ui::wxui
