// The modeless progress box (dialog 102, "Sending..." unless told otherwise): progress bar
// 1003 and status text 1004. The proof preparation drives it through the page checks'
// progress interface, possibly from the job thread: every call is carried to the
// user-interface thread, where the box is created, updated and destroyed; no window is
// touched from the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/jobs/page_files.h"
#include "ui/dialog_model.h"

namespace win {
class MainLoop;
}

namespace ui {

class CProgressDlg : public engine::PageCheckProgress {
  public:
    static constexpr int IDD = 102;
    static constexpr int IDC_PROGRESS = 1003;
    static constexpr int IDC_STATUS = 1004;
    static constexpr int kWidth = 300;  // pixels, of the bar and the status line

    // The box's model, which lives on the user-interface thread.
    class Model : public DialogModel {
      public:
        Model();
        int32_t m_nStep = 10;
        bool m_bCreated = false;
        bool m_bParentDisabled = false;
        void* m_pParent = nullptr;
    };

    // `captionId` 0 means 103 "Sending...". `loop`: the user-interface thread's loop (null
    // when every call comes from the thread that owns the windows).
    explicit CProgressDlg(uint32_t captionId = 0, win::MainLoop* loop = nullptr);
    ~CProgressDlg() override;
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;

    // Disables the parent (null: the main window) when it is enabled, then creates the box.
    void Create(void* parent = nullptr);
    void SetStatusText(std::string_view text);
    void SetRange(int32_t lower, int32_t upper);
    void SetStep(int32_t step);
    void SetPos(int32_t pos);
    // Dispatches the pending messages (on the user-interface thread), then steps the bar.
    void StepIt() override;
    // Destroys the box and enables the parent again when the box disabled it.
    void DestroyWindow();

    // engine::PageCheckProgress
    void Open(std::string_view caption, int32_t lower, int32_t upper, int32_t step) override;
    void SetStatus(std::string_view text) override;
    void Close() override;

    // The model, for the user-interface thread only.
    Model& GetModel() { return *model_; }

  private:
    template <class F>
    void OnUiThread(F&& call);

    std::shared_ptr<Model> model_;
    win::MainLoop* loop_;
};

}  // namespace ui
