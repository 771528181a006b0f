// The script and record of the test output plug-in "test_plugin.i32".
//
// The test program exports `gTestPluginScript` through its dynamic symbol list (as the output
// server exports its job record); the plug-in looks it up when it is loaded. Without a
// script the plug-in is a quiet no-op device "Test Device" that consumes every band at once.
// With one, it follows the script and records every call and every line it receives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin_api/plugin_interface.h"

namespace zmtest {

struct TestPluginCall {
    std::string library;  // file name of the library called, lower case
    uint32_t selector = 0;
    // What the call carried: D_SELECTOR_SUPPORT the selector asked about, D_INITIALISE and
    // D_CLOSE_ENDJOB their value, D_IDLE the ring-full flag, D_OUTPUT its line count, D_CLOSE
    // and D_WAIT_ON_CLOSE the abort flag, D_FIND_DEVICE_TYPE `first`, D_GET_RASTER_FORMAT and
    // D_GETMENUOPTION the index or id, D_DOMENUOPTION the id, D_ERROR_TEXT the code.
    int32_t arg = 0;
    int32_t dError = 0;  // d_error when the call came in
};

// An error the plug-in raises.
struct TestPluginFault {
    uint32_t selector = 0;  // on this selector,
    int32_t nth = 1;        // on its nth call (counted over the plug-in's life, 1-based);
    uint16_t result = plugin_api::PLUGIN_OK;  // answering this,
    int32_t dError = 0;                       // setting d_error to this (0: untouched),
    // and setting it again on this many following D_IDLE calls (-1: on every one).
    int32_t repeatOnIdle = 0;
};

struct TestPluginPage {
    plugin_api::PageHeader header{};  // as D_OPEN saw it
    int32_t closed = 0;               // D_CLOSE came
    int32_t abort = 0;                // its abort flag
};

// What the plug-in remembers between calls (kept with the script, so that a new script
// starts a fresh device).
struct TestPluginState {
    size_t nextDeviceType = 0;
    int32_t takeCalls = 0;
    int32_t busyLeft = 0;
    bool pageBusyGiven = false;
    int32_t waitBusyLeft = 0;
    int32_t repeatLeft = 0;
    int32_t repeatError = 0;
    std::string pending;  // the queued message
};

struct TestPluginScript {
    // ---- Behaviour
    // Selectors answered PLUGIN_UNSUPPORTED (D_SELECTOR_SUPPORT says no for them too).
    std::set<uint32_t> unsupported;
    // Device types reported through D_FIND_DEVICE_TYPE (or the first one by D_CAPBILITIES),
    // per library file name (lower case); libraries not named here report `deviceTypes`.
    std::vector<std::string> deviceTypes = {"Test Device"};
    std::map<std::string, std::vector<std::string>> deviceTypesByLibrary;
    std::vector<TestPluginFault> faults;
    int32_t stioDataSize = 64;             // D_CBSTIODATA; the defaults are bytes 1, 2, 3, ...
    int32_t stioTemplateSize = 53;         // D_CBSTIOTEMPL
    int32_t rasterFormats = 1;             // D_GET_RASTER_FORMAT finds this many
    int32_t chosenColorType = 1;           // D_WHICH_RASTER_FORMAT answers this colour type
    std::vector<std::string> menuOptions;  // D_GETMENUOPTION texts (kind 1)
    std::string errorText;  // D_ERROR_TEXT's text ("": none, the host uses its table)
    std::string message;    // a message queued at every D_CLOSE, handed over at D_LIB_SELECT
    // Consumption: at most this many lines per D_OUTPUT or D_IDLE (0: all that are ready),
    // only on every (takeEvery)th such call, after sleeping `outputDelayUs`.
    int32_t takeLimit = 0;
    int32_t takeEvery = 1;
    int32_t outputDelayUs = 0;
    // Busy: after taking the last line of a page, for this many D_IDLE calls (-1: for ever);
    // after D_OPEN_ENDJOB the same; D_WAIT_ON_CLOSE answers busy this many times.
    int32_t busyAfterPage = 0;
    int32_t busyAfterEndJob = 0;
    int32_t waitOnCloseBusy = 0;
    bool recordLines = true;
    // Consulted first on every call: true means `result` is the answer and nothing else is
    // done (the call is still recorded).
    std::function<bool(uint32_t selector, plugin_api::PluginDevice* device, void* params,
                       uint16_t& result)>
        hook;

    // ---- Record
    std::vector<TestPluginCall> calls;
    std::vector<std::string> lines;  // every line taken, in page order, dataWidth / 8 bytes
    std::vector<TestPluginPage> pages;
    int32_t initialised = 0;  // D_INITIALISE without D_SHUTDOWN
    TestPluginState state;

    // The selectors called, in order, leaving out D_SELECTOR_SUPPORT.
    std::vector<uint32_t> Selectors(bool withSupportQueries = false) const {
        std::vector<uint32_t> out;
        for (const TestPluginCall& c : calls)
            if (withSupportQueries || c.selector != plugin_api::D_SELECTOR_SUPPORT)
                out.push_back(c.selector);
        return out;
    }
    size_t Count(uint32_t selector) const {
        size_t n = 0;
        for (const TestPluginCall& c : calls)
            n += c.selector == selector;
        return n;
    }
};

extern "C" TestPluginScript* gTestPluginScript;

}  // namespace zmtest
