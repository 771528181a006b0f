// Views of the custom controls: the icon list, the drag list, the splash, the two-bar
// progress, the drop-down tool bar and the picture buttons, and the program's own bitmaps.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/toolbar.h>
#include <wx/vlbox.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/custom_controls.h"

namespace ui::wxui {

// The bitmap resources by id (line pictures, the splash) and the button pictures by name
// (ignoring case); drawn by the program, at their sizes. An unknown one is invalid.
wxBitmap LoadBitmapResource(int id);
wxBitmap LoadButtonBitmap(std::string_view name);

// DrawTransparentBitmap: the bitmap with every pixel of `transparent` left unpainted.
void DrawTransparentBitmap(wxDC& dc, const wxBitmap& bitmap, int x, int y,
                           const wxColour& transparent);

// 0x00BBGGRR to wx and back.
wxColour ToWxColour(COLORREF c);
COLORREF FromWxColour(const wxColour& c);
// The system colours of the theme, as the dual progress takes them at construction.
SysColors ThemeColors();

class IconListBoxView : public wxVListBox {
  public:
    IconListBoxView(wxWindow* parent, int id, CIconListBox& model);
    ~IconListBoxView() override;
    CIconListBox& Model() { return model_; }
    void SyncFromModel();

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

    CIconListBox& model_;
};

class QueueDragListView : public IconListBoxView {
  public:
    QueueDragListView(wxWindow* parent, int id, CQueueDragListBox& model);
    // The line under a point in client coordinates, as the list reports it (the nearest).
    int LineFromPoint(const wxPoint& p) const;

  private:
    CQueueDragListBox& drag_;
};

// The splash window of bitmap 202, over the parent: a borderless top-level window.
class SplashView : public wxDialog {
  public:
    explicit SplashView(wxWindow* parent);
};
// Makes CSplashWindow create and destroy SplashView.
void InstallSplashHooks();

class DualProgressView : public wxControl {
  public:
    DualProgressView(wxWindow* parent, int id, CDualProgressStatic& model,
                     const wxSize& size = wxSize(200, 20));
    ~DualProgressView() override;

  private:
    void OnPaint(wxPaintEvent&);
    CDualProgressStatic& model_;
};

// A tool bar whose buttons with a drop-down entry show a menu below the button; `menus`
// gives the menu of a menu id.
class DropDownToolBarView : public wxToolBar {
  public:
    DropDownToolBarView(wxWindow* parent, CDropDownToolBar& model,
                        std::function<wxMenu*(int menuId)> menus);

  private:
    CDropDownToolBar& model_;
    std::function<wxMenu*(int)> menus_;
};

// MFC's CBitmapButton: shows one of its four pictures, nothing else.
class BitmapButtonView : public wxControl {
  public:
    BitmapButtonView(wxWindow* parent, int designId, std::string_view caption);
    CBitmapButton& Model() { return model_; }
    bool Loaded() const { return loaded_; }
    // The picture drawn now ('U', 'D', 'F' or 'X').
    char CurrentPicture() const;
    void SetPressed(bool pressed);

  private:
    void OnPaint(wxPaintEvent&);
    wxSize DoGetBestSize() const override;
    CBitmapButton model_;
    bool loaded_ = false;
    bool pressed_ = false;
};

}  // namespace ui::wxui
