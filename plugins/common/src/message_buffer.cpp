/*
 * Collects message text in a fixed-size heap buffer until it is handed over through a selector.
 * Appending adds to the text already held and, for kind 0, stores a pending value on the device.
 * Handing over copies the text out and empties the buffer but leaves the device flags alone. The
 * device is borrowed and must outlive a kind 0 buffer, because destroying it still writes there.
 */
#include "plugins/message_buffer.h"

#include <cstring>
#include <new>

using namespace plugin_api;

namespace plugins {

MessageBuffer* CreateMessageBuffer(PluginDevice* device, int32_t kind) {
    auto* buffer = new (std::nothrow) MessageBuffer;
    if (!buffer)
        return nullptr;
    buffer->text = new (std::nothrow) char[kMessageTextSize];
    if (!buffer->text) {
        // The text array is a separate allocation, so callers get either null or a complete
        // buffer.
        delete buffer;
        return nullptr;
    }
    buffer->text[0] = '\0';
    buffer->kind = kind;
    buffer->device = device;
    return buffer;
}

int AppendMessage(MessageBuffer* buffer, const char* text, int32_t value) {
    if (!buffer || !buffer->text)
        return -1;
    if (text) {
        size_t used = strnlen(buffer->text, kMessageTextSize - 1);
        // One byte stays reserved for the terminator, and text that does not fit is cut without an
        // error.
        size_t room = kMessageTextSize - 1 - used;
        size_t add = strnlen(text, room);
        std::memcpy(buffer->text + used, text, add);
        buffer->text[used + add] = '\0';
    }
    buffer->text[kMessageTextSize - 1] = '\0';
    if (buffer->kind == 0 && buffer->device) {
        buffer->device->messagePending = value;
        if (buffer->device->messageLevel > 1)
            buffer->device->messageState = 2;
    }
    return 0;
}

int AppendNotice(MessageBuffer* buffer, const char* text) {
    return AppendMessage(buffer, text, 1);
}

uint16_t HandOverMessage(MessageBuffer* buffer, SelectorBuffer* selectorBuffer) {
    if (!buffer || !buffer->text || !selectorBuffer || selectorBuffer->kind != 0 ||
        !selectorBuffer->data || selectorBuffer->size < 1)
        return PLUGIN_UNSUPPORTED;
    auto* out = static_cast<char*>(selectorBuffer->data);
    const size_t room = static_cast<size_t>(selectorBuffer->size);
    size_t n = strnlen(buffer->text, kMessageTextSize - 1);
    if (n > room - 1)
        n = room - 1;
    std::memcpy(out, buffer->text, n);
    // Zeroing the rest also terminates the text, as n is at most room - 1.
    std::memset(out + n, 0, room - n);
    buffer->text[0] = '\0';
    return PLUGIN_OK;
}

void DestroyMessageBuffer(MessageBuffer* buffer) {
    if (!buffer)
        return;
    if (buffer->kind == 0 && buffer->device)
        buffer->device->messagePending = 0;
    delete[] buffer->text;
    delete buffer;
}

}  // namespace plugins
