// The pending message of an output plug-in: text the plug-in queues while it works and hands
// to its host at D_LIB_SELECT, which appends it to the host's own message buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin_api/plugin_interface.h"

namespace plugins {

// Characters of the pending text buffer, the terminating zero included.
constexpr size_t kMessageTextSize = 1024;

struct MessageBuffer {
    int32_t kind = 0;  // 0: reported through messagePending of the device
    plugin_api::PluginDevice* device = nullptr;
    char* text = nullptr;  // kMessageTextSize bytes, zero-terminated; empty when nothing waits
};

// A buffer with an empty text, or null when it cannot be allocated (nothing is left
// allocated then).
MessageBuffer* CreateMessageBuffer(plugin_api::PluginDevice* device, int32_t kind);

// Appends `text` to the pending text; what does not fit into 1023 characters is cut off and
// the earlier text stays. Kind 0 sets messagePending of the device to `value` and, when its
// messageLevel is above 1, messageState to 2. -1 without a buffer or text, else 0.
int AppendMessage(MessageBuffer* buffer, const char* text, int32_t value);
// AppendMessage with the value 1.
int AppendNotice(MessageBuffer* buffer, const char* text);

// D_LIB_SELECT: copies the pending text into the host's buffer (`size` bytes at `data`; at
// most size - 1 characters, the rest zero-filled, always terminated) and empties the pending
// text. Refused (PLUGIN_UNSUPPORTED) without a buffer or host buffer, for a kind other than 0
// or a room below 1; the text then stays pending.
uint16_t HandOverMessage(MessageBuffer* buffer, plugin_api::SelectorBuffer* selectorBuffer);

// Clears messagePending (kind 0) and frees the buffer; nothing for null.
void DestroyMessageBuffer(MessageBuffer* buffer);

}  // namespace plugins
