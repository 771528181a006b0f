// A sandbox for the program's tests: its profile "tovra.ini" in the sandbox's Windows folder,
// the test plug-in installed below the program folder's "SW\DEVICES\", message boxes scripted,
// and (on demand) a device store with the pseudo device "Dev1" on the test plug-in's device.
#pragma once

#include <memory>
#include <string>

#include "engine/output/device_store.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "testsupport/plugin_fixture.h"

namespace tovratest {

class TovraFixture : public zmtest::PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        win::SetAppName("Tovrane");
        win::SetAppProfileName("tovra");
        Install("test.i32");
    }
    void TearDown() override {
        store.reset();
        PluginFixture::TearDown();
    }
    engine::CDeviceStore& Store() {
        if (!store) {
            store = std::make_unique<engine::CDeviceStore>(Root(), 0, 0);
            store->SetPseudoDevice("Dev1", "Test Device", "Imagesetter 1",
                                   engine::kDeviceOfOperator);
        }
        return *store;
    }
    // The device folder "program\sw\Device.~zm\" and a definition file in it.
    std::string DeviceDir() const { return box.WinPath("program/SW/Device.~zm") + "\\"; }
    std::string DefinitionFile(const std::string& name) const {
        return DeviceDir() + name + ".ini";
    }
    void WriteDefinition(const std::string& name, const std::string& text) {
        box.WriteFile("program/SW/Device.~zm/" + name + ".ini", text);
    }
    std::string Profile() const { return win::GetAppProfilePath(); }

    std::unique_ptr<engine::CDeviceStore> store;
};

}  // namespace tovratest
