// The state of a dialog's controls as a view draws them: per control id its text, check,
// enabled and shown state, and for list and combo boxes the items with their item data and
// the selection. The models of the program's dialogs keep one such table each.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovra {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct ControlItem {
    std::string text;
    int32_t data = 0;
};

struct ControlState {
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool shown = true;
    bool readOnly = false;
    std::vector<ControlItem> items;
    int selection = -1;  // -1: none
};

class ControlTable {
  public:
    ControlState& operator[](int id) { return controls_[id]; }
    // A control the model never made reads as a default one.
    const ControlState& Get(int id) const;
    void Enable(int id, bool enabled) { controls_[id].enabled = enabled; }
    void Show(int id, bool shown) { controls_[id].shown = shown; }
    void Check(int id, bool checked) { controls_[id].checked = checked; }
    void SetText(int id, std::string text) { controls_[id].text = std::move(text); }
    // Combo and list boxes.
    void ResetContent(int id);
    int AddString(int id, std::string text, int32_t data = 0);
    // The index of the item of exactly that text, or -1; selecting -1 clears the selection.
    int FindStringExact(int id, const std::string& text) const;
    int SelectByData(int id, int32_t data);
    void SetCurSel(int id, int index);
    int GetCurSel(int id) const { return Get(id).selection; }
    // The text of the selected item, or the control's text when none is selected.
    std::string SelectedText(int id) const;

  private:
    std::map<int, ControlState> controls_;
};

}  // namespace tovra
