/*
 * Shows the item tree of a CSelectDirDlg in a wxTreeCtrl and leaves the model to decide which
 * items are open. Expanding and collapsing are passed to the model and vetoed in the control; the
 * model's tree change handler then queues a Rebuild, which draws the tree afresh from the model.
 * While that runs, syncing_ keeps the control's own events from going back to the model, and
 * pending_ folds several changes into one redraw.
 */
#include "ui/wx/select_views.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

namespace ui::wxui {

namespace {

// Links a tree node to its model item. The tree control owns and deletes this record with its
// node; the item belongs to the model.
struct ItemData : wxTreeItemData {
    explicit ItemData(CSelectDirDlg::Item* i) : item(i) {}
    CSelectDirDlg::Item* item;
};

CSelectDirDlg::Item* ItemOf(wxTreeCtrl* tree, const wxTreeItemId& id) {
    // The result is null for an invalid id and for a node without data, such as the hidden root
    // that Rebuild adds.
    if (!id.IsOk())
        return nullptr;
    auto* data = static_cast<ItemData*>(tree->GetItemData(id));
    return data ? data->item : nullptr;
}

// Bitmap 133: five 16-pixel cells (fixed drive, removable, CD-ROM, folder, open folder),
// magenta as the transparent colour.
wxImageList* TreeImages() {
    auto* list = new wxImageList(16, 16, true, 5);
    for (int cell = 0; cell < 5; ++cell) {
        wxBitmap bmp(16, 16, 24);
        {
            // The inner block ends the drawing context first, because a bitmap still selected into
            // one must not be used by the image list.
            wxMemoryDC dc(bmp);
            dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
            dc.Clear();
            dc.SetPen(wxPen(wxColour(60, 60, 60)));
            switch (cell) {
                case 0:
                case 1:
                case 2:
                    dc.SetBrush(
                        wxBrush(cell == 2 ? wxColour(200, 200, 230) : wxColour(190, 190, 190)));
                    if (cell == 2) {
                        dc.DrawCircle(8, 8, 6);
                        dc.DrawCircle(8, 8, 1);
                    } else {
                        // Cell 1 gets a flatter body than cell 0: 6 high from y 6, against 9 high
                        // from y 4.
                        dc.DrawRectangle(1, cell == 1 ? 6 : 4, 14, cell == 1 ? 6 : 9);
                        dc.SetBrush(wxBrush(wxColour(0, 170, 0)));
                        dc.DrawRectangle(11, cell == 1 ? 8 : 9, 2, 2);
                    }
                    break;
                default:
                    dc.SetBrush(
                        wxBrush(cell == 4 ? wxColour(255, 230, 140) : wxColour(235, 200, 80)));
                    dc.DrawRectangle(1, 4, 14, 10);
                    dc.DrawRectangle(1, 2, 6, 3);
                    break;
            }
        }
        // The order of adding fixes the index, and Rebuild passes each item's image and
        // selectedImage as such indexes.
        list->Add(bmp, wxColour(255, 0, 255));
    }
    return list;
}

}  // namespace

SelectDirView::SelectDirView(wxWindow* parent, CSelectDirDlg& model)
    : ModelDialog(parent, model), dlg_(model) {
    dlg_.SetTreeChangeHandler([this] {
        // The tree is redrawn once the notification that changed it is over.
        if (pending_)
            return;
        // Set before queueing, so further changes add no second redraw, and cleared before
        // Rebuild, so a change made during the redraw can queue a new one.
        pending_ = true;
        CallAfter([this] {
            pending_ = false;
            Rebuild();
        });
    });
}

SelectDirView::~SelectDirView() {
    // The handler captures this view and would otherwise be called after it is gone.
    dlg_.SetTreeChangeHandler({});
}

void SelectDirView::BuildLayout() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    LayoutRows(top, Model().ControlIds());
    if (wxSizer* buttons = ButtonRow())
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizer(top);
    // LayoutRows creates the controls, so the lookup has to follow it. If the control is missing
    // or is not a tree, tree_ stays null and Rebuild does nothing.
    tree_ = dynamic_cast<wxTreeCtrl*>(Control(dlg_.Ids().tree));
    if (!tree_)
        return;
    tree_->SetMinSize(wxSize(DluX(200), DluY(150)));
    // AssignImageList, unlike SetImageList, makes the tree delete the list.
    tree_->AssignImageList(TreeImages());
    tree_->Bind(wxEVT_TREE_ITEM_EXPANDING, &SelectDirView::OnExpanding, this);
    tree_->Bind(wxEVT_TREE_ITEM_COLLAPSING, &SelectDirView::OnCollapsing, this);
    tree_->Bind(wxEVT_TREE_SEL_CHANGED, &SelectDirView::OnSelChanged, this);
    Rebuild();
}

void SelectDirView::Rebuild() {
    if (!tree_)
        return;
    // Deleting, expanding and selecting below raise the same events as the user's actions; the
    // three handlers return early while this is set.
    syncing_ = true;
    wxBusyCursor wait;
    tree_->Freeze();
    tree_->DeleteAllItems();
    const wxTreeItemId root = tree_->AddRoot("");
    wxTreeItemId selected;
    // A std::function is needed because the lambda calls itself for the children.
    std::function<void(const wxTreeItemId&, CSelectDirDlg::Item*)> add =
        [&](const wxTreeItemId& parent, CSelectDirDlg::Item* item) {
            const wxTreeItemId id = tree_->AppendItem(parent, ToWx(item->text), item->image,
                                                      item->selectedImage, new ItemData(item));
            if (item == dlg_.GetSelectedItem())
                selected = id;
            for (const auto& c : item->children)
                add(id, c.get());
            // Expanding comes after the children are added, since a node without any cannot be
            // opened.
            if (item->expanded && !item->children.empty())
                tree_->Expand(id);
        };
    for (const auto& r : dlg_.Roots())
        add(root, r.get());
    if (selected.IsOk())
        tree_->SelectItem(selected);
    tree_->Thaw();
    // This may open parent nodes, so it runs while syncing_ is still set.
    if (selected.IsOk())
        tree_->EnsureVisible(selected);
    syncing_ = false;
}

void SelectDirView::OnExpanding(wxTreeEvent& e) {
    if (syncing_)
        return;
    CSelectDirDlg::Item* item = ItemOf(tree_, e.GetItem());
    if (!item)
        return;
    dlg_.OnItemExpanding(item);
    e.Veto();  // the redrawn tree shows it expanded
}

void SelectDirView::OnCollapsing(wxTreeEvent& e) {
    if (syncing_)
        return;
    CSelectDirDlg::Item* item = ItemOf(tree_, e.GetItem());
    if (!item)
        return;
    dlg_.OnItemCollapsing(item);
    // As with expanding, the control keeps its state until Rebuild shows the model's.
    e.Veto();
}

void SelectDirView::OnSelChanged(wxTreeEvent& e) {
    if (syncing_)
        return;
    // The control has already moved its selection when this event comes, so there is nothing to
    // veto.
    if (CSelectDirDlg::Item* item = ItemOf(tree_, e.GetItem()))
        dlg_.OnSelChanged(item);
}

void RegisterSelectViews() {
    // The cast relies on MakeView picking the factory by the model's Idd(): a model with this id
    // has to be a CSelectDirDlg.
    RegisterView(CSelectDirDlg::IDD, [](wxWindow* parent, DialogModel& model) {
        return std::make_unique<SelectDirView>(parent, static_cast<CSelectDirDlg&>(model));
    });
}

}  // namespace ui::wxui
