/*
 * Follows a message buffer from creation to destruction: appending up to the limit, the flags set
 * on the device, handing text over, and refused calls. The fixture gives its tests a fresh device
 * and a buffer of kind 0, the kind that updates device flags. The last test manages its own buffer
 * so that it can look at the device after destruction.
 */
#include "plugins/message_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace plugin_api;
using namespace plugins;

namespace {

struct BufferFixture : ::testing::Test {
    PluginDevice device{};
    MessageBuffer* buffer = nullptr;
    void SetUp() override {
        // Any level above 1 makes an append set messageState as well.
        device.messageLevel = 3;
        buffer = CreateMessageBuffer(&device, 0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_STREQ(buffer->text, "");
    }
    // Runs while device still exists, which destroying a kind 0 buffer needs. A null buffer after
    // a failed SetUp is accepted too.
    void TearDown() override { DestroyMessageBuffer(buffer); }
};

TEST_F(BufferFixture, AppendsStopAt1023CharactersAndKeepTheEarlierText) {
    // The second run overflows the buffer, and 1023 - 600 = 423 of its letters fit.
    const std::string a(600, 'a'), b(600, 'b');
    EXPECT_EQ(AppendNotice(buffer, a.c_str()), 0);
    EXPECT_EQ(device.messagePending, 1);
    EXPECT_EQ(device.messageState, 2);
    // The value replaces the 1 left by AppendNotice; pending values do not add up.
    EXPECT_EQ(AppendMessage(buffer, b.c_str(), 7), 0);
    EXPECT_EQ(device.messagePending, 7);
    const std::string text = buffer->text;
    ASSERT_EQ(text.size(), 1023u);
    EXPECT_EQ(text, a + std::string(423, 'b'));
    // A full buffer takes nothing more and stays terminated.
    EXPECT_EQ(AppendNotice(buffer, "more"), 0);
    EXPECT_EQ(std::strlen(buffer->text), 1023u);
}

TEST_F(BufferFixture, MessageStateIsLeftAloneAtLevelOne) {
    // 1 is not above the threshold, so the append changes messagePending alone.
    device.messageLevel = 1;
    AppendNotice(buffer, "x");
    EXPECT_EQ(device.messageState, 0);
    EXPECT_EQ(device.messagePending, 1);
}

TEST_F(BufferFixture, HandOverCopiesAtMostRoomMinusOneAndTerminates) {
    AppendNotice(buffer, "0123456789");
    char host[8];
    std::memset(host, 'Z', sizeof host);
    // The stated room is 6 of the 8 bytes, so 5 characters and a terminator fit and the last two
    // bytes act as guards.
    SelectorBuffer sel{0, 6, host};
    EXPECT_EQ(HandOverMessage(buffer, &sel), PLUGIN_OK);
    EXPECT_STREQ(host, "01234");
    EXPECT_EQ(host[6], 'Z');  // nothing beyond the room is touched
    EXPECT_STREQ(buffer->text, "");
    EXPECT_EQ(device.messagePending, 1);  // the flags stay as they were

    // Nothing pending: an empty text, zero-filled.
    SelectorBuffer again{0, 6, host};
    EXPECT_EQ(HandOverMessage(buffer, &again), PLUGIN_OK);
    EXPECT_EQ(std::memcmp(host, "\0\0\0\0\0\0", 6), 0);
}

TEST_F(BufferFixture, RefusedHandOversKeepTheTextPending) {
    AppendNotice(buffer, "waiting");
    char host[16] = {};
    // Each selector buffer breaks one condition: a kind other than 0, no room, or no data pointer.
    SelectorBuffer kind1{1, 16, host};
    SelectorBuffer noRoom{0, 0, host};
    SelectorBuffer noData{0, 16, nullptr};
    for (SelectorBuffer* sel : {&kind1, &noRoom, &noData})
        EXPECT_EQ(HandOverMessage(buffer, sel), PLUGIN_UNSUPPORTED);
    EXPECT_EQ(HandOverMessage(nullptr, &kind1), PLUGIN_UNSUPPORTED);
    EXPECT_STREQ(buffer->text, "waiting");
    EXPECT_STREQ(host, "");
}

TEST(MessageBuffer, MissingBufferIsRefusedAndDestroyClearsPending) {
    EXPECT_EQ(AppendNotice(nullptr, "x"), -1);
    DestroyMessageBuffer(nullptr);
    PluginDevice device{};
    MessageBuffer* buffer = CreateMessageBuffer(&device, 0);
    ASSERT_NE(buffer, nullptr);
    AppendNotice(buffer, "x");
    // The device outlives the buffer here, so the cleared flag can still be read.
    DestroyMessageBuffer(buffer);
    EXPECT_EQ(device.messagePending, 0);
}

}  // namespace
