// The test output plug-in: a device that follows the script of the test program (see
// test_plugin_script.h) and records what it receives. Not shipped.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "testsupport/test_plugin_script.h"

using namespace zmtest;

using namespace plugin_api;

namespace {

// Plays an output device for a host program and logs the traffic into the script that program
// exports. The entry point at the end looks the script up, logs the call, offers it to the
// script's hook, then lets the dispatcher answer and lays the scripted faults over that answer.
// What one call must remember for a later one, such as busy countdowns and pending messages, sits
// in the script's state. With no script, a silent set of defaults takes its place and nothing is
// logged.
TestPluginScript* Script() {
    // The symbol is looked up once and its address kept, but the pointer stored there is read at
    // each call, so the program may swap or withdraw its script between calls.
    static auto* slot =
        reinterpret_cast<TestPluginScript**>(dlsym(RTLD_DEFAULT, "gTestPluginScript"));
    return slot ? *slot : nullptr;
}

TestPluginScript& QuietDefaults() {
    static TestPluginScript defaults = [] {
        TestPluginScript s;
        s.stioDataSize = 0;
        s.stioTemplateSize = 0;
        s.recordLines = false;
        return s;
    }();
    return defaults;
}

// Finds the file this code was loaded from by asking dladdr about one of its own functions. A path
// ending in /TestA.so gives testa.so; without a slash, npos + 1 wraps to 0 and keeps the whole
// text. If dladdr fails the name is empty.
const std::string& Library() {
    static const std::string name = [] {
        Dl_info info{};
        std::string path;
        if (dladdr(reinterpret_cast<void*>(&Script), &info) && info.dli_fname)
            path = info.dli_fname;
        std::string base = path.substr(path.find_last_of('/') + 1);
        for (char& c : base)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return base;
    }();
    return name;
}

// Must list the same selectors as the cases in Handle, or the answer to D_SELECTOR_SUPPORT would
// disagree with what a call really does.
bool Known(uint32_t selector) {
    static const uint32_t kKnown[] = {D_INITIALISE,
                                      D_OPEN,
                                      D_OUTPUT,
                                      D_IDLE,
                                      D_CLOSE,
                                      D_SHUTDOWN,
                                      D_CLEAR_ERROR,
                                      D_OPEN_ENDJOB,
                                      D_CLOSE_ENDJOB,
                                      D_ERROR_TEXT,
                                      D_SELECTOR_SUPPORT,
                                      D_LIB_SELECT,
                                      D_FIND_DEVICE_TYPE,
                                      D_SELECT_DEVICE,
                                      D_CAPBILITIES,
                                      D_CBSTIOTEMPL,
                                      D_CBSTIODATA,
                                      D_GETSTIOTEMPL,
                                      D_GETSTIODATA,
                                      D_GET_IDENTITY,
                                      D_GETMENUOPTION,
                                      D_DOMENUOPTION,
                                      D_GET_RASTER_FORMAT,
                                      D_WHICH_RASTER_FORMAT,
                                      D_WAIT_ON_CLOSE};
    return std::find(std::begin(kKnown), std::end(kKnown), selector) != std::end(kKnown);
}

int32_t IntParam(void* params) {
    return params ? *static_cast<int32_t*>(params) : 0;
}

// Picks the one number that goes into the call log. It runs before Handle, so it sees the fields
// as the host filled them; a selector without a number here logs 0.
int32_t ArgOf(uint32_t selector, void* params) {
    if (!params)
        return 0;
    switch (selector) {
        case D_SELECTOR_SUPPORT:
        case D_INITIALISE:
        case D_CLOSE_ENDJOB:
        case D_IDLE:
        case D_DOMENUOPTION:
        case D_CLOSE:
            return IntParam(params);
        case D_OUTPUT:
            return static_cast<OutputParams*>(params)->lines;
        case D_WAIT_ON_CLOSE:
            return static_cast<WaitOnCloseParams*>(params)->abort;
        case D_FIND_DEVICE_TYPE:
            return static_cast<FindDeviceQuery*>(params)->first;
        case D_GET_RASTER_FORMAT:
            return static_cast<RasterFormatQuery*>(params)->index;
        case D_GETMENUOPTION:
            return static_cast<MenuOption*>(params)->id;
        case D_ERROR_TEXT:
            return static_cast<ErrorTextQuery*>(params)->code;
        default:
            return 0;
    }
}

// A library listed by name uses its own list even when that list is empty; the general list serves
// only libraries without an entry. Library() is lower case, so the keys must be too.
const std::vector<std::string>& DeviceTypes(const TestPluginScript& s) {
    auto it = s.deviceTypesByLibrary.find(Library());
    return it != s.deviceTypesByLibrary.end() ? it->second : s.deviceTypes;
}

void Describe(const std::string& name, DeviceCapabilities* caps, DeviceDefaults* defaults) {
    if (caps) {
        std::memset(caps->deviceTypeName, 0, sizeof caps->deviceTypeName);
        std::memcpy(caps->deviceTypeName, name.data(),
                    std::min(name.size(), sizeof caps->deviceTypeName - 1));
        caps->deviceTypeCode = 16928;
        caps->resolutionCount = caps->resolutionCount2 = 2;
        caps->resolutions[0] = caps->resolutions2[0] = 1200;
        caps->resolutions[1] = caps->resolutions2[1] = 2400;
        caps->word304 = 1;
    }
    if (defaults) {
        defaults->xResolution = defaults->yResolution = 2400;
        defaults->screenRulings[0] = 133 * 100000;
        defaults->screenRulings[1] = 150 * 100000;
    }
}

// Takes the ready lines out of the ring, as the script allows.
void Take(PluginDevice* device, TestPluginScript& s, bool record) {
    PageHeader* header = device->pageHeader;
    if (!header)
        return;
    // Counted per page, since D_OPEN sets it back to 0. With takeEvery 3, calls 1 and 2 leave the
    // lines in the ring and call 3 takes them; 0 or 1 takes at every call.
    ++s.state.takeCalls;
    if (s.takeEvery > 1 && s.state.takeCalls % s.takeEvery != 0)
        return;
    if (s.outputDelayUs > 0)
        ::usleep(static_cast<useconds_t>(s.outputDelayUs));
    int32_t from = device->linesConsumed;
    int32_t to = device->linesProduced;
    if (s.takeLimit > 0)
        to = std::min(to, from + s.takeLimit);
    if (record && s.recordLines) {
        size_t bytes = static_cast<size_t>(header->dataWidth) / 8;
        for (int32_t line = from; line < to; ++line)
            s.lines.emplace_back(reinterpret_cast<const char*>(RingLine(*device, line)), bytes);
    }
    device->linesTaken = device->linesConsumed = std::max(from, to);
    // Busy time starts once per page, when its last line has been taken. Without pageBusyGiven
    // each later D_IDLE would start the countdown afresh and the device could stay busy for good.
    if (header->imageHeight > 0 && device->linesConsumed >= header->imageHeight &&
        s.busyAfterPage != 0 && !s.state.pageBusyGiven) {
        s.state.pageBusyGiven = true;
        s.state.busyLeft = s.busyAfterPage;
        device->busy = 1;
    }
}

// Gives the device's plain answer to a selector. Without record the log fields stay untouched, but
// s.state still moves on. Where a selector needs a structure, params is cast and used without a
// null check.
uint16_t Handle(uint32_t selector, PluginDevice* device, void* params, TestPluginScript& s,
                bool record) {
    switch (selector) {
        case D_SELECTOR_SUPPORT: {
            auto asked = static_cast<uint32_t>(IntParam(params));
            return Known(asked) && !s.unsupported.count(asked) ? PLUGIN_OK : PLUGIN_UNSUPPORTED;
        }
        case D_GET_IDENTITY: {
            auto* id = static_cast<PluginIdentity*>(params);
            id->word1 = id->word2 = 0;
            id->accepted = id->request > 0 && (id->hostVersion > 10 ||
                                               (id->hostVersion == 10 && id->hostRevision >= 0));
            return PLUGIN_OK;
        }
        case D_INITIALISE:
            if (record)
                s.initialised = 1;
            s.state.nextDeviceType = 0;
            return PLUGIN_OK;
        case D_SHUTDOWN:
            if (record)
                s.initialised = 0;
            return PLUGIN_OK;
        case D_FIND_DEVICE_TYPE: {
            auto* q = static_cast<FindDeviceQuery*>(params);
            if (q->first)
                s.state.nextDeviceType = 0;
            const auto& types = DeviceTypes(s);
            // Hands out one type per call. With two types, the third call leaves found as it came,
            // which is how the host learns that the list has ended, so the host must clear found
            // beforehand.
            if (s.state.nextDeviceType < types.size()) {
                Describe(types[s.state.nextDeviceType++], q->capabilities, q->defaults);
                q->found = 1;
            }
            return PLUGIN_OK;
        }
        case D_CAPBILITIES: {
            auto* q = static_cast<CapabilitiesQuery*>(params);
            const auto& types = DeviceTypes(s);
            Describe(types.empty() ? std::string() : types[0], q->capabilities, q->defaults);
            return PLUGIN_OK;
        }
        case D_GET_RASTER_FORMAT: {
            auto* q = static_cast<RasterFormatQuery*>(params);
            if (q->index < s.rasterFormats) {
                q->format.version = kRasterFormatVersion;
                q->format.colorType = 1;
                q->format.colorBits[0] = 1;
                q->found = 1;
            }
            return PLUGIN_OK;
        }
        case D_WHICH_RASTER_FORMAT: {
            auto* c = static_cast<RasterFormatChoice*>(params);
            c->format.version = kRasterFormatVersion;
            c->format.colorType = s.chosenColorType;
            c->format.colorBits[0] = 1;
            return PLUGIN_OK;
        }
        case D_SELECT_DEVICE:
        case D_DOMENUOPTION:
        case D_CLOSE_ENDJOB:
            return PLUGIN_OK;
        case D_CBSTIODATA:
            *static_cast<int32_t*>(static_cast<SelectorBuffer*>(params)->data) = s.stioDataSize;
            return PLUGIN_OK;
        case D_GETSTIODATA: {
            auto* data = static_cast<uint8_t*>(static_cast<SelectorBuffer*>(params)->data);
            // A pattern of 1, 2, 3 and so on that wraps to 0 at the 256th byte. The buffer must
            // hold stioDataSize bytes, the size D_CBSTIODATA reports.
            for (int32_t i = 0; i < s.stioDataSize; ++i)
                data[i] = static_cast<uint8_t>(i + 1);
            return PLUGIN_OK;
        }
        case D_CBSTIOTEMPL:
            *static_cast<int32_t*>(static_cast<SelectorBuffer*>(params)->data) = s.stioTemplateSize;
            return PLUGIN_OK;
        case D_GETSTIOTEMPL:
            return PLUGIN_OK;  // an empty template: one closing entry of type 0
        case D_GETMENUOPTION: {
            auto* option = static_cast<MenuOption*>(params);
            // An id outside the list is no error: text and kind stay as the host passed them. No
            // closing zero is written after a copied text, so the host has to clear the field
            // first.
            if (option->id >= 0 && static_cast<size_t>(option->id) < s.menuOptions.size()) {
                const std::string& text = s.menuOptions[static_cast<size_t>(option->id)];
                std::memcpy(option->text, text.data(),
                            std::min(text.size(), sizeof option->text - 1));
                option->kind = kMenuRunOption;
            }
            return PLUGIN_OK;
        }
        case D_OPEN: {
            PageHeader* header = device->pageHeader;
            if (!header || header->pageHeaderVersion < kFeedPageVersion)
                return PLUGIN_UNSUPPORTED;
            if (record)
                s.pages.push_back({*header, 0, 0});
            // These two belong to the page, but busyLeft does not: busy time left from the page
            // before makes the new page start busy.
            s.state.takeCalls = 0;
            s.state.pageBusyGiven = false;
            device->busy = s.state.busyLeft != 0;
            return PLUGIN_OK;
        }
        case D_OUTPUT:
            Take(device, s, record);
            return PLUGIN_OK;
        case D_IDLE:
            // Lines are taken before the countdown, so when this very call takes the last line
            // with busyAfterPage 3, it already uses up one and two more idle calls free the
            // device. A negative count never runs down.
            Take(device, s, record);
            if (s.state.busyLeft > 0 && --s.state.busyLeft == 0)
                device->busy = 0;
            // Raises the fault's error again even if D_CLEAR_ERROR has reset it. A positive
            // repeatLeft counts down to 0, a negative one does not run out.
            if (s.state.repeatLeft != 0) {
                device->d_error = s.state.repeatError;
                if (s.state.repeatLeft > 0)
                    --s.state.repeatLeft;
            }
            return PLUGIN_OK;
        case D_CLOSE:
            if (record && !s.pages.empty()) {
                s.pages.back().closed = 1;
                s.pages.back().abort = IntParam(params);
            }
            if (!s.message.empty()) {
                s.state.pending += s.message;
                device->messagePending = 1;
                if (device->messageLevel > 1)
                    device->messageState = 2;
            }
            s.state.waitBusyLeft = s.waitOnCloseBusy;
            return PLUGIN_OK;
        case D_WAIT_ON_CLOSE: {
            auto* w = static_cast<WaitOnCloseParams*>(params);
            // Answered before counting down: with waitOnCloseBusy 2 the host is told busy twice
            // and then free.
            w->busy = s.state.waitBusyLeft != 0;
            if (s.state.waitBusyLeft > 0)
                --s.state.waitBusyLeft;
            return PLUGIN_OK;
        }
        case D_LIB_SELECT: {
            auto* b = static_cast<SelectorBuffer*>(params);
            if (b->kind != 0)
                return PLUGIN_UNSUPPORTED;
            // A negative size counts as 0. Five pending characters with size 8 get a closing zero
            // at index 5; with size 5 they fill the buffer and get none. Text that does not fit is
            // dropped by the clear below.
            size_t n = std::min(s.state.pending.size(), static_cast<size_t>(std::max(b->size, 0)));
            std::memcpy(b->data, s.state.pending.data(), n);
            if (n < static_cast<size_t>(std::max(b->size, 0)))
                static_cast<char*>(b->data)[n] = 0;
            s.state.pending.clear();
            device->messagePending = 0;
            return PLUGIN_OK;
        }
        case D_CLEAR_ERROR:
            device->d_error = 0;
            return PLUGIN_OK;
        case D_ERROR_TEXT: {
            if (s.errorText.empty())
                return PLUGIN_UNSUPPORTED;
            auto* q = static_cast<ErrorTextQuery*>(params);
            std::memcpy(q->text, s.errorText.data(),
                        std::min(s.errorText.size(), kErrorTextSize - 1));
            return PLUGIN_OK;
        }
        case D_OPEN_ENDJOB:
            s.state.busyLeft = s.busyAfterEndJob;
            device->busy = s.state.busyLeft != 0;
            return PLUGIN_OK;
        default:
            return PLUGIN_UNSUPPORTED;
    }
}

}  // namespace

ZM_PLUGIN_ENTRY(selector, device, params) {
    selector &= 0xFFFF;
    TestPluginScript* script = Script();
    bool record = script != nullptr;
    TestPluginScript& s = record ? *script : QuietDefaults();
    // Logged before anything can refuse the call, so refused calls show up as well, with d_error
    // as it stood on arrival.
    if (record)
        s.calls.push_back({Library(), selector, ArgOf(selector, params), device->d_error});
    uint16_t result = PLUGIN_OK;
    // A hook that returns true settles the call, and no fault is applied. After false, its value
    // in result is overwritten by Handle.
    if (s.hook && s.hook(selector, device, params, result))
        return result;
    if (s.unsupported.count(selector))
        return PLUGIN_UNSUPPORTED;
    result = Handle(selector, device, params, s, record);
    if (record) {
        int32_t nth = static_cast<int32_t>(s.Count(selector));
        // Faults come after Handle has done its work, so a failing D_OUTPUT has still taken its
        // lines. Several faults for one call apply in list order and the later one wins; a result
        // of PLUGIN_OK leaves the answer as it is.
        for (const TestPluginFault& f : s.faults) {
            if (f.selector != selector || f.nth != nth)
                continue;
            if (f.dError) {
                device->d_error = f.dError;
                s.state.repeatLeft = f.repeatOnIdle;
                s.state.repeatError = f.dError;
            }
            if (f.result != PLUGIN_OK)
                result = f.result;
        }
    }
    return result;
}
