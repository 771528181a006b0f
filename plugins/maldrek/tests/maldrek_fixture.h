// maldrek driven in this process by the RIP stand-in, in a sandbox whose output, layout and
// preview folders lie below "out", "ply" and "pre".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imaging/tif_file.h"
#include "maldrek/plugin.h"
#include "platform/messages.h"
#include "rip_stand_in.h"
#include "testsupport/sandbox.h"

namespace maldrektest {

class MaldrekTest : public ::testing::Test {
  protected:
    // Writes Maldrek.ini (when given) and attaches; the output folders are set.
    void Attach(const std::string& ini = {}) {
        if (!ini.empty())
            box.WriteFile("windows/Maldrek.ini", ini);
        rip = std::make_unique<zmtest::RipStandIn>(&maldrek::Plugin);
        std::string error;
        ASSERT_TRUE(rip->Attach(error)) << error;
        ASSERT_TRUE(rip->SetSetting("/PSopFile", box.WinPath("out")));
        ASSERT_TRUE(rip->SetSetting("/PSopPlyDir", box.WinPath("ply")));
    }
    void TearDown() override { rip.reset(); }

    // Reads a written separation back.
    static zmtest::RipImage ReadBack(const std::string& path) {
        zmtest::RipImage img;
        std::string error;
        EXPECT_TRUE(zmtest::ReadTiff1(path, img, error)) << error;
        return img;
    }

    zmtest::Sandbox box;
    win::ScriptedMessageBoxes boxes;
    std::unique_ptr<zmtest::RipStandIn> rip;
};

}  // namespace maldrektest
