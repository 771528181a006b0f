/*
 * Answers message boxes without a screen and holds the program's name and string tables. A box
 * goes first to the live script, then to the installed handler, and failing both it is printed to
 * stderr and answered with its default button. The Afx forms add the caption or the text by id and
 * end in the same call. All the globals share one non-recursive mutex, so code that holds it must
 * not call back into these functions.
 */
#include "platform/messages.h"

#include <cstdio>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/program.h"

namespace win {

namespace {

std::mutex gMutex;
MessageBoxHandler gHandler;
ScriptedMessageBoxes* gScript = nullptr;
std::string gAppName;
std::unordered_map<uint32_t, std::string> gTable;
std::unordered_map<uint32_t, std::string> gOverrides;

const char* TypeWord(uint32_t type) {
    switch (type & 0xF0) {
        case MB_ICONHAND:
            return "error";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONEXCLAMATION:
            return "warning";
        default:
            return "message";
    }
}

}  // namespace

int DefaultButton(uint32_t type) {
    static const int kButtons[6][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                       {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                       {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
    uint32_t kind = type & MB_TYPEMASK;
    // MB_YESNO is 4 and MB_DEFBUTTON2 is 0x100, so together they pick row 4, column 1: IDNO. Kinds
    // or positions outside the table fall back to 0.
    uint32_t def = (type & MB_DEFMASK) >> 8;
    if (kind > 5)
        kind = 0;
    if (def > 2)
        def = 0;
    return kButtons[kind][def];
}

int MessageBox(void* /*owner*/, std::string_view text, std::string_view caption, uint32_t type) {
    MessageBoxRequest req{std::string(text), std::string(caption), type};
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The script is called with gMutex held, so its destructor, which needs the same mutex,
        // waits until the answer is taken. The lock order is gMutex first, then the script's own
        // mutex.
        if (gScript)
            return gScript->Take(req);
        // The handler is copied and called after the lock is released, so it may itself show a box
        // or install another handler.
        handler = gHandler;
    }
    if (handler)
        return handler(req);
    int answer = DefaultButton(type);
    std::fprintf(stderr, "[%s] %s: %s (answered %d)\n", TypeWord(type), req.caption.c_str(),
                 req.text.c_str(), answer);
    return answer;
}

int AfxMessageBox(std::string_view text, uint32_t type) {
    // GetAppName has released gMutex by the time MessageBox locks it.
    return MessageBox(nullptr, text, GetAppName(), type);
}

int AfxMessageBox(uint32_t stringId, uint32_t type) {
    return AfxMessageBox(LoadString(stringId), type);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHandler = std::move(handler);
}

ScriptedMessageBoxes::ScriptedMessageBoxes() {
    std::lock_guard<std::mutex> lock(gMutex);
    gScript = this;
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    std::lock_guard<std::mutex> lock(gMutex);
    // A script made later takes over, and destroying the older one must not unhook it.
    if (gScript == this)
        gScript = nullptr;
}

void ScriptedMessageBoxes::Answer(int button) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(button);
}

int ScriptedMessageBoxes::Take(const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer is chosen, so boxes that got the default button are listed too.
    shown_.push_back(request);
    if (answers_.empty())
        return DefaultButton(request.type);
    int a = answers_.front();
    answers_.pop_front();
    return a;
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void SetAppName(std::string_view name) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAppName = std::string(name);
}

std::string GetAppName() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gAppName.empty())
            return gAppName;
    }
    // Until the program names itself: the executable's name without its extension.
    std::string name = PathName(GetModuleFileName());
    size_t dot = name.rfind('.');
    // "tool.v2.exe" gives "tool.v2"; a name whose only dot comes first is kept whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void RegisterStringTable(const StringEntry* entries, size_t count) {
    std::lock_guard<std::mutex> lock(gMutex);
    // An id registered again takes the newer text.
    for (size_t i = 0; i < count; ++i)
        gTable[entries[i].id] = entries[i].text;
}

void SetStringOverride(uint32_t id, std::string_view text) {
    std::lock_guard<std::mutex> lock(gMutex);
    gOverrides[id] = std::string(text);
}

void ClearStringOverrides() {
    std::lock_guard<std::mutex> lock(gMutex);
    gOverrides.clear();
}

bool LoadString(uint32_t id, std::string& out) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Overrides win over the registered table, and clearing them brings the table's text back.
    auto o = gOverrides.find(id);
    if (o != gOverrides.end()) {
        out = o->second;
        return true;
    }
    auto t = gTable.find(id);
    if (t != gTable.end()) {
        out = t->second;
        return true;
    }
    // A missing id empties `out`, which is why the form below returns an empty string for it.
    out.clear();
    return false;
}

std::string LoadString(uint32_t id) {
    std::string s;
    LoadString(id, s);
    return s;
}

}  // namespace win
