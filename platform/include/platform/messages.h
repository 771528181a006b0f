// Message boxes, string tables and the application name.
//
// Every message box goes through one service. A window layer installs a handler that shows
// the box on the user-interface thread; without one (headless) the box is logged to the
// standard error stream and answers its default button; tests script the answers. A worker
// thread never blocks headless.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace win {

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONSTOP = 0x10;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    uint32_t type = MB_OK;
};

// The button a box of this type answers when nobody is asked.
int DefaultButton(uint32_t type);

// The owner window is opaque here: job code passes null.
int MessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t type);
// Caption: the application's name.
int AfxMessageBox(std::string_view text, uint32_t type = MB_OK);
int AfxMessageBox(uint32_t stringId, uint32_t type = MB_OK);

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
// Installs the display's handler; an empty handler returns to headless answering.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Scripted answers for tests: while it lives, every box is recorded and answered from the
// queue (the default button when the queue is empty).
class ScriptedMessageBoxes {
  public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes();
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    void Answer(int button);
    std::vector<MessageBoxRequest> Shown() const;
    // Records a box and gives its scripted answer.
    int Take(const MessageBoxRequest& request);

  private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> shown_;
};

// The application's name (the caption of its message boxes).
void SetAppName(std::string_view name);
std::string GetAppName();

// String tables: each deliverable registers its table; a language pack replaces texts by id.
struct StringEntry {
    uint32_t id;
    const char* text;
};
void RegisterStringTable(const StringEntry* entries, size_t count);
void SetStringOverride(uint32_t id, std::string_view text);
void ClearStringOverrides();
// The text of an id; false (and "" in `out`) when no table has it.
bool LoadString(uint32_t id, std::string& out);
std::string LoadString(uint32_t id);

}  // namespace win
