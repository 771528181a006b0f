// The optional hook library of a site: loaded once at start-up by its file name from the
// program's "plugin" folder, called for the output of every page before the device is opened
// (BeforeDOpen, phase 1) and after it is closed (AfterDClose, phase 2), and answered through
// the service callback HostServiceProc (the record and the requests: hook_record.h).
//
// After every phase, with or without a hook, the output plug-in's pending message text is
// fetched into the program's shared text buffer and the program is told, through the callback
// it gives, to hand it to its main thread (which appends it to the Output Log and empties the
// buffer).
//
// The hook calls, and every service call a hook makes during one, run on the job thread. The
// answers that touch the queue take the queue manager's lock; the device list comes from the
// program, afresh for each question.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jobs/hook_record.h"
#include "engine/jobs/queue_manager.h"
#include "engine/layout/layout_settings.h"
#include "engine/layout/ply_layout.h"
#include "engine/output/plugin_host.h"
#include "platform/library.h"

namespace engine {

// One defined device as the device list gives it to the hook.
struct HookDevice {
    std::string name;
    bool pollingEnabled = false;
};

// What the program answers the hook with. Called on the job thread.
class HookProgram {
  public:
    virtual ~HookProgram() = default;
    // The defined devices in the device list's order, from a list loaded afresh for this
    // question (service request 14).
    virtual std::vector<HookDevice> LoadDeviceList() = 0;
    // The current device's name, "" when there is none (service request 17).
    virtual std::string GetCurrentDeviceName() = 0;
};

class CDeviceHooks {
  public:
    // `postMessages` hands the shared text buffer to the main thread (posts its handler to the
    // main loop); it may be empty. The program, the queue and the buffer outlive this object.
    CDeviceHooks(HookProgram& program, CQueueManager& queue, SharedTextBuffer& messages,
                 std::function<void()> postMessages);
    // Frees the library.
    ~CDeviceHooks();
    CDeviceHooks(const CDeviceHooks&) = delete;
    CDeviceHooks& operator=(const CDeviceHooks&) = delete;

    // Loads the hook library `name` from the "plugin" folder of the program folder (a
    // backslash is put between them unless the folder ends in one) and looks up BeforeDOpen
    // and AfterDClose; either may be missing. A library loaded before is freed first. 1 when
    // the library was loaded; 0 for an empty name or a library that cannot be loaded, which
    // is not reported (the hook calls are then skipped).
    int Load(std::string_view programDir, std::string_view name);
    void Free();
    bool IsLoaded() const { return m_hHookDll != nullptr; }
    bool HasBeforeDOpen() const { return m_pfnBeforeDOpen != nullptr; }
    bool HasAfterDClose() const { return m_pfnAfterDClose != nullptr; }

    // Phase 1 just before a page or separation is sent to the device, phase 2 just after:
    // calls the hook of the phase when the library has it, with a record holding the layout
    // and HostServiceProc (another phase calls no hook); then, in every phase, fetches the
    // plug-in's message text and posts it. `settings` (the job's) read the queued layouts of
    // request 20. 0.
    int CallDeviceHooks(CPlyLayout* layout, int32_t phase, const LayoutSettings& settings);

  private:
    HookProgram& m_program;
    CQueueManager& m_queue;
    SharedTextBuffer& m_messages;
    std::function<void()> m_postMessages;
    win::HMODULE m_hHookDll = nullptr;
    DeviceHookFn m_pfnBeforeDOpen = nullptr;
    DeviceHookFn m_pfnAfterDClose = nullptr;
};

// The service callback handed to hooks in word 16 of the record. Answers only during a hook
// call, on its thread, for the layout of that call; -1 otherwise (see hook_record.h).
extern "C" int32_t HostServiceProc(int32_t request, void* output, DOpenHookInfo* info);

}  // namespace engine
