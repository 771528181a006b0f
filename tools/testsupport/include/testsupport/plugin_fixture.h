// A sandbox with a plug-in folder ("program\SW\DEVICES\...") holding copies of the test
// plug-in, its script installed, message boxes scripted, and a host.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/output/plugin_host.h"
#include "platform/messages.h"
#include "testsupport/sandbox.h"
#include "testsupport/test_plugin_script.h"

namespace zmtest {

inline std::string ReadBinaryFile(const char* path) {
    std::string bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        throw std::runtime_error(std::string("cannot read ") + path);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

class PluginFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        gTestPluginScript = &script;
        engine::SharedTextBuffer old;
        engine::FetchPluginMessage(old, engine::kSharedTextBufferSize);
    }
    void TearDown() override {
        host.reset();
        gTestPluginScript = nullptr;
    }

    // A copy of the test plug-in (or of the library without PLUGIN) below "DEVICES\".
    void Install(const std::string& rel, const char* library = ZM_TEST_PLUGIN) {
        box.WriteFile("program/SW/DEVICES/" + rel, ReadBinaryFile(library));
    }
    std::string Root() const { return box.WinPath("program/SW"); }
    engine::CPluginHost& MakeHost(int32_t checkVersion = 0) {
        host = std::make_unique<engine::CPluginHost>(Root(), checkVersion);
        return *host;
    }
    // A host attached to the device type "Test Device" of "test.i32", its calls so far
    // forgotten.
    engine::CPluginHost& Attached(int32_t debug = 0) {
        Install("test.i32");
        MakeHost();
        if (!host->Attach("Test Device", "Imagesetter 1", debug))
            throw std::runtime_error("attach failed");
        script.calls.clear();
        return *host;
    }
    // The texts of the message boxes shown so far.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes.Shown())
            out.push_back(b.text);
        return out;
    }

    zmtest::Sandbox box;
    win::ScriptedMessageBoxes boxes;
    TestPluginScript script;
    std::unique_ptr<engine::CPluginHost> host;
};

}  // namespace zmtest
