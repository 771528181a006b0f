/*
 * Runs MakeFolder in a sandbox with scripted message boxes, through success, an existing folder, a
 * missing parent and a bare name. The steps share one device and one record of boxes, so their
 * order matters.
 */
#include "plugins/folder_maker.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/messages.h"
#include "testsupport/sandbox.h"

using namespace plugin_api;
using namespace plugins;

namespace {

TEST(FolderMaker, MakesOneLevelAndReportsFailures) {
    zmtest::Sandbox box;
    win::ScriptedMessageBoxes boxes;
    PluginDevice device{};

    EXPECT_TRUE(MakeFolder(box.WinPath("out"), &device, "Maldrek"));
    EXPECT_TRUE(box.Exists("out"));
    EXPECT_TRUE(MakeFolder(box.WinPath("out"), &device, "Maldrek"));  // exists: accepted
    EXPECT_EQ(device.d_error, 0);
    EXPECT_TRUE(boxes.Shown().empty());

    // Just the last level is created, so a missing parent makes the call fail.
    EXPECT_FALSE(MakeFolder(box.WinPath("missing\\deeper"), &device, "Maldrek"));
    EXPECT_EQ(device.d_error, kErrorWriteFailure);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "Can't create output directory --> " + box.WinPath("missing\\deeper"));
    EXPECT_EQ(boxes.Shown()[0].caption, "Maldrek");

    // Cleared so that the next code must come from the call below.
    device.d_error = 0;
    // Without a separator the name is refused before the file system is touched.
    EXPECT_FALSE(MakeFolder("data.zm", &device, "Maldrek"));
    EXPECT_EQ(device.d_error, kErrorIllegalParentFolder);
    EXPECT_EQ(boxes.Shown().back().text, "Parent directory shouldn't be Root directory");
}

}  // namespace
