/*
 * Keeps the state of dialog controls in a table keyed by control id, through which dialogs fill
 * lists, move selections and read text back. Get answers an unknown id with one shared empty
 * state, while the changing methods create the entry on first use. A selection is an index into
 * the control's items, or -1 for none.
 */
#include "tovra/dialogs/controls.h"

namespace tovra {

const ControlState& ControlTable::Get(int id) const {
    static const ControlState kNone;
    auto it = controls_.find(id);
    return it == controls_.end() ? kNone : it->second;
}

void ControlTable::ResetContent(int id) {
    controls_[id].items.clear();
    controls_[id].selection = -1;
}

int ControlTable::AddString(int id, std::string text, int32_t data) {
    auto& items = controls_[id].items;
    items.push_back({std::move(text), data});
    return static_cast<int>(items.size()) - 1;
}

int ControlTable::FindStringExact(int id, const std::string& text) const {
    const auto& items = Get(id).items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].text == text)
            return static_cast<int>(i);
    return -1;
}

int ControlTable::SelectByData(int id, int32_t data) {
    auto& c = controls_[id];
    c.selection = -1;
    for (size_t i = 0; i < c.items.size(); ++i)
        if (c.items[i].data == data) {
            c.selection = static_cast<int>(i);
            break;
        }
    return c.selection;
}

// An index outside the list clears the selection but leaves the text alone, so SelectedText then
// falls back to the text set before.
void ControlTable::SetCurSel(int id, int index) {
    auto& c = controls_[id];
    c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
    if (c.selection >= 0)
        c.text = c.items[c.selection].text;
}

std::string ControlTable::SelectedText(int id) const {
    const ControlState& c = Get(id);
    if (c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
        return c.items[c.selection].text;
    return c.text;
}

}  // namespace tovra
