/*
 * Drives a progress box that worker threads may update. Calls that change the box are wrapped as
 * functions on a shared model and handed to OnUiThread, which runs them at once on the loop's
 * thread or when there is no loop, and posts them otherwise. CreateBox and DestroyBox form a pair
 * around the parent window: the first disables it and the second enables it again.
 */
#include "ui/progress_dlg.h"

#include <algorithm>

#include "platform/sync.h"
#include "ui/ui_strings.h"

namespace ui {

namespace {

void CreateBox(CProgressDlg::Model& m, void* parent) {
    if (m.m_bCreated)
        return;
    const ModelessWindows w = GetModelessWindows();
    m.m_pParent = parent;
    m.m_bParentDisabled = false;
    // A parent that was already disabled leaves m_bParentDisabled false, so that DestroyBox does
    // not enable a window this box did not disable.
    if (!w.isEnabled || w.isEnabled(parent)) {
        if (w.enable)
            w.enable(parent, false);
        m.m_bParentDisabled = true;
    }
    // Opening: the bar's range, step and position as they stand.
    if (w.create && !w.create(m, parent)) {
        // Without this a failed create would leave the parent disabled with no box to close.
        if (m.m_bParentDisabled && w.enable)
            w.enable(parent, true);
        m.m_bParentDisabled = false;
        return;
    }
    m.m_bCreated = true;
}

void DestroyBox(CProgressDlg::Model& m) {
    // Close followed by the destructor destroys the box only once, because the second call stops
    // here.
    if (!m.m_bCreated)
        return;
    const ModelessWindows w = GetModelessWindows();
    if (w.destroy)
        w.destroy(m);
    m.m_bCreated = false;
    if (m.m_bParentDisabled && w.enable)
        w.enable(m.m_pParent, true);
    m.m_bParentDisabled = false;
}

}  // namespace

CProgressDlg::Model::Model() : DialogModel(IDD, UiString(IDS_SENDING)) {
    AddControl(IDC_PROGRESS, ControlKind::Progress).width = kWidth;
    AddControl(IDC_STATUS, ControlKind::Static).width = kWidth;
}

CProgressDlg::CProgressDlg(uint32_t captionId, win::MainLoop* loop)
    : model_(std::make_shared<Model>()), loop_(loop) {
    model_->SetWindowText(UiString(captionId == 0 ? IDS_SENDING : captionId));
}

CProgressDlg::~CProgressDlg() {
    // The box goes with its object; the model stays alive until the posted call has run.
    OnUiThread([](Model& m) { DestroyBox(m); });
}

template <class F>
void CProgressDlg::OnUiThread(F&& call) {
    if (!loop_ || loop_->IsLoopThread()) {
        call(*model_);
        return;
    }
    std::shared_ptr<Model> model = model_;
    loop_->Post([model, call = std::forward<F>(call)]() mutable { call(*model); });
}

void CProgressDlg::Create(void* parent) {
    OnUiThread([parent](Model& m) { CreateBox(m, parent); });
}

void CProgressDlg::SetStatusText(std::string_view text) {
    // The text is copied because the caller's view may be gone when a posted call runs.
    OnUiThread([t = std::string(text)](Model& m) { m.SetDlgItemText(IDC_STATUS, t); });
}

void CProgressDlg::SetRange(int32_t lower, int32_t upper) {
    OnUiThread([lower, upper](Model& m) { m.SetRange(IDC_PROGRESS, lower, upper); });
}

void CProgressDlg::SetStep(int32_t step) {
    OnUiThread([step](Model& m) { m.m_nStep = step; });
}

void CProgressDlg::SetPos(int32_t pos) {
    OnUiThread([pos](Model& m) { m.SetValue(IDC_PROGRESS, pos); });
}

void CProgressDlg::StepIt() {
    OnUiThread([](Model& m) {
        const ModelessWindows w = GetModelessWindows();
        if (w.pumpMessages)
            w.pumpMessages();
        // PBM_STEPIT: past the upper end the bar starts again from the lower one.
        const ItemState& bar = m.Control(IDC_PROGRESS);
        // With a range of 0 to 100, a step of 10 and a position of 95, 105 becomes 5. The clamp
        // below handles a step wider than the range: from 3 in a range of 0 to 3 the position goes
        // to 13, then 10, then back to 3.
        int32_t pos = bar.value + m.m_nStep;
        if (pos > bar.upper)
            pos = bar.lower + (pos - bar.upper);
        m.SetValue(IDC_PROGRESS, std::clamp(pos, bar.lower, bar.upper));
    });
}

void CProgressDlg::DestroyWindow() {
    OnUiThread([](Model& m) { DestroyBox(m); });
}

void CProgressDlg::Open(std::string_view caption, int32_t lower, int32_t upper, int32_t step) {
    OnUiThread([c = std::string(caption), lower, upper, step](Model& m) {
        if (!c.empty())
            m.SetWindowText(c);
        m.SetRange(IDC_PROGRESS, lower, upper);
        m.m_nStep = step;
        m.SetValue(IDC_PROGRESS, lower);
        // If the box is already open this returns at once, and Open has only reset its caption,
        // range, step and position.
        CreateBox(m, nullptr);
    });
}

void CProgressDlg::SetStatus(std::string_view text) {
    SetStatusText(text);
}

void CProgressDlg::Close() {
    DestroyWindow();
}

}  // namespace ui
