// The hook library's calls and the service callback that answers it.
//
// A hook is outside code that hands back addresses: the service trusts none beyond what each
// request needs. A request is answered only on the thread of a hook call under way and for
// that call's layout handle; a queued job's name is read within its bound; no answer is
// written past the size that the hook was last given for that request in this call.

#include "engine/jobs/device_hooks.h"

#include <cstring>
#include <limits>
#include <utility>

#include "platform/paths.h"

namespace engine {

namespace {

constexpr int32_t kPhaseBeforeOpen = 1;
constexpr int32_t kPhaseAfterClose = 2;
constexpr size_t kNoBound = std::numeric_limits<size_t>::max();

// A hook call under way on this thread.
struct HookCall {
    HookProgram& program;
    CQueueManager& queue;
    const CPlyLayout* layout;  // null: no request is answered
    const LayoutSettings& settings;
    // For each request, the size last given for a null output in this call (0: none).
    size_t told[HOOK_ITEM_LIST + 1] = {};

    size_t Bound(int32_t request) const { return told[request] ? told[request] : kNoBound; }
};

thread_local HookCall* tCall = nullptr;

// Makes `call` the hook call under way on this thread while it lives.
class CallScope {
  public:
    explicit CallScope(HookCall* call) : saved_(std::exchange(tCall, call)) {}
    ~CallScope() { tCall = saved_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    HookCall* saved_;
};

// A list: each string followed by its zero byte, then the final zero byte.
class List {
  public:
    void Add(std::string_view s) {
        bytes_.append(s);
        bytes_ += '\0';
    }
    std::string Finish() && {
        bytes_ += '\0';
        return std::move(bytes_);
    }

  private:
    std::string bytes_;
};

// Writes the list `list` (its final zero included) to `out`, no more than `bound` bytes: the
// whole strings that fit before the final zero, and the final zero. True when all fitted.
bool PutList(const std::string& list, char* out, size_t bound) {
    if (list.size() <= bound) {
        std::memcpy(out, list.data(), list.size());
        return true;
    }
    size_t fit = 0;
    for (size_t pos = 0; pos + 1 < list.size();) {
        const size_t end = list.find('\0', pos) + 1;
        if (end > bound - 1)
            break;
        fit = pos = end;
    }
    std::memcpy(out, list.data(), fit);
    out[fit] = '\0';
    return false;
}

// Writes `text` and its zero to `out`, the text cut to fit within `bound` bytes.
void PutString(std::string_view text, char* out, size_t bound) {
    const size_t n = std::min(text.size(), bound - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A size as the int32 result of a request (-1 for one that no int32 holds).
int32_t SizeResult(size_t size) {
    return size <= static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? static_cast<int32_t>(size)
               : -1;
}

// A size answered to a null output: remembered as the bound of later answers in this call.
int32_t Tell(HookCall& call, int32_t request, size_t size) {
    call.told[request] = size;
    return SizeResult(size);
}

// A list request answered with its size, with or without output.
int32_t SizedList(HookCall& call, int32_t request, char* out, const std::string& list) {
    if (!out)
        return Tell(call, request, list.size());
    PutList(list, out, call.Bound(request));
    return SizeResult(list.size());
}

// A string request answered with its length + 1, with or without output.
int32_t SizedString(HookCall& call, int32_t request, char* out, std::string_view text) {
    if (!out)
        return Tell(call, request, text.size() + 1);
    PutString(text, out, call.Bound(request));
    return SizeResult(text.size() + 1);
}

bool IsAnswered(int32_t request) {
    switch (request) {
        case HOOK_QUERY_REQUEST:
        case HOOK_IMAGE_COUNT:
        case HOOK_IMAGE_PATHS:
        case HOOK_LAYOUT_NAME:
        case HOOK_DEVICE_LIST:
        case HOOK_SEPARATION_NAME:
        case HOOK_NOTHING:
        case HOOK_JOB_TEXTS:
            return true;
        default:
            return false;
    }
}

// The layout file's name without folder and extension.
std::string LayoutName(const CPlyLayout& layout) {
    std::string name = win::PathName(layout.m_strFilePath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

void AddJobTexts(List& list, const CPlyLayout& layout) {
    for (const auto& text : layout.m_jobTexts)
        list.Add(std::string_view(text, strnlen(text, sizeof text)));
}

// The four job texts of the hook's layout, or of the queued job that word 67 names.
std::string JobTexts(const HookCall& call, const DOpenHookInfo& info) {
    List list;
    const char* given = info.queuedJobName;
    const std::string name = given ? std::string(given, strnlen(given, kHookJobNameMax)) : "";
    if (name.empty()) {
        AddJobTexts(list, *call.layout);
        return std::move(list).Finish();
    }
    std::string path = name;
    if (name.find_first_of("\\/") == std::string::npos) {
        call.queue.GetQueueDir(path);
        path += '\\';
        path += name;
    }
    CPlyLayout queued;
    if (queued.Read(path, call.settings)) {
        AddJobTexts(list, queued);
    } else {
        for (int i = 0; i < 4; ++i)
            list.Add("");
    }
    return std::move(list).Finish();
}

int32_t Serve(HookCall& call, int32_t request, void* output, const DOpenHookInfo& info) {
    char* out = static_cast<char*>(output);
    switch (request) {
        case HOOK_QUERY_REQUEST: {
            if (!out)
                return -1;
            int32_t asked;
            std::memcpy(&asked, out, sizeof asked);
            return IsAnswered(asked) ? 0 : -1;
        }
        case HOOK_IMAGE_COUNT: {
            if (!out)
                return -1;
            const int32_t count = call.layout->CountImages();
            std::memcpy(out, &count, sizeof count);
            return 0;
        }
        case HOOK_IMAGE_PATHS: {
            std::vector<std::string> paths;
            call.layout->GetImagePaths(paths);
            List list;
            for (const std::string& path : paths)
                list.Add(path);
            const std::string bytes = std::move(list).Finish();
            if (!out)
                return Tell(call, request, bytes.size());
            return PutList(bytes, out, call.Bound(request)) ? 0 : SizeResult(bytes.size());
        }
        case HOOK_LAYOUT_NAME: {
            if (!out)
                return -1;
            const std::string name = LayoutName(*call.layout);
            PutString(name, out, name.size() + 1);
            return 0;
        }
        case HOOK_DEVICE_LIST: {
            List list;
            for (const HookDevice& device : call.program.LoadDeviceList())
                list.Add(device.name + (device.pollingEnabled ? "\nY" : "\nN"));
            return SizedList(call, request, out, std::move(list).Finish());
        }
        case HOOK_QUEUE_DEVICES:
        case HOOK_QUEUE_STATES: {
            const bool states = request == HOOK_QUEUE_STATES;
            if (!out) {
                const size_t size = states ? call.queue.GetQueueStateText(nullptr, 0)
                                           : call.queue.GetQueueListText(nullptr, 0);
                return Tell(call, request, size);
            }
            const size_t bound = call.Bound(request);
            return SizeResult(states ? call.queue.GetQueueStateText(out, bound)
                                     : call.queue.GetQueueListText(out, bound));
        }
        case HOOK_CURRENT_DEVICE:
            return SizedString(call, request, out, call.program.GetCurrentDeviceName());
        case HOOK_SEPARATION_NAME: {
            std::string name;
            call.layout->GetSeparationName(name);
            return SizedString(call, request, out, name);
        }
        case HOOK_NOTHING:
            return 0;
        case HOOK_JOB_TEXTS:
            return SizedList(call, request, out, JobTexts(call, info));
        case HOOK_ITEM_LIST: {
            std::string bytes(static_cast<size_t>(call.layout->ItemListText(nullptr, 0)), '\0');
            call.layout->ItemListText(bytes.data(), bytes.size());
            return SizedList(call, request, out, bytes);
        }
        default:
            return -1;
    }
}

}  // namespace

extern "C" int32_t HostServiceProc(int32_t request, void* output, DOpenHookInfo* info) {
    if (!info || !info->layout)
        return -1;
    HookCall* call = tCall;
    if (!call || info->layout != call->layout)
        return -1;
    try {
        return Serve(*call, request, output, *info);
    } catch (...) {
        // Nothing may unwind into the hook's frames.
        return -1;
    }
}

CDeviceHooks::CDeviceHooks(HookProgram& program, CQueueManager& queue, SharedTextBuffer& messages,
                           std::function<void()> postMessages)
    : m_program(program),
      m_queue(queue),
      m_messages(messages),
      m_postMessages(std::move(postMessages)) {}

CDeviceHooks::~CDeviceHooks() {
    Free();
}

int CDeviceHooks::Load(std::string_view programDir, std::string_view name) {
    Free();
    if (name.empty())
        return 0;
    std::string path(programDir);
    if (path.empty() || (path.back() != '\\' && path.back() != '/'))
        path += '\\';
    path += "plugin\\";
    path += name;
    m_hHookDll = win::LoadLibrary(path);
    if (!m_hHookDll)
        return 0;
    m_pfnBeforeDOpen =
        reinterpret_cast<DeviceHookFn>(win::GetProcAddress(m_hHookDll, "BeforeDOpen"));
    m_pfnAfterDClose =
        reinterpret_cast<DeviceHookFn>(win::GetProcAddress(m_hHookDll, "AfterDClose"));
    return 1;
}

void CDeviceHooks::Free() {
    m_pfnBeforeDOpen = nullptr;
    m_pfnAfterDClose = nullptr;
    if (m_hHookDll)
        win::FreeLibrary(m_hHookDll);
    m_hHookDll = nullptr;
}

int CDeviceHooks::CallDeviceHooks(CPlyLayout* layout, int32_t phase,
                                  const LayoutSettings& settings) {
    const DeviceHookFn hook = phase == kPhaseBeforeOpen   ? m_pfnBeforeDOpen
                              : phase == kPhaseAfterClose ? m_pfnAfterDClose
                                                          : nullptr;
    if (hook) {
        DOpenHookInfo info;
        std::memset(&info, 0, sizeof info);
        info.layout = layout;
        info.service = &HostServiceProc;
        HookCall call{m_program, m_queue, layout, settings};
        CallScope scope(&call);
        hook(&info);
    }
    FetchPluginMessage(m_messages, kSharedTextBufferSize);
    if (m_postMessages)
        m_postMessages();
    return 0;
}

}  // namespace engine
