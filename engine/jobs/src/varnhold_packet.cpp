/*
 * Converts packets between their struct form and a fixed-size byte block with little-endian
 * numbers and zero-terminated text fields. VarnholdStreamReader collects received bytes until a
 * block is full and then decodes it, so packet borders need not match the borders of the received
 * pieces.
 */
#include "engine/jobs/varnhold_packet.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace engine {
namespace {

using L = VarnholdPacketLayout;

// Cuts long text to leave room for the zero: an 8-byte field takes 7 characters. `fieldSize` must
// be at least 1, or the subtraction wraps.
void PutText(uint8_t* field, size_t fieldSize, std::string_view text) {
    const size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
    // The rest of the field, its terminating zero included, is already 0.
}

std::string GetText(const uint8_t* field, size_t fieldSize) {
    // The last byte is the terminating zero whatever the sender put there.
    const auto* end = std::find(field, field + fieldSize - 1, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(end - field));
}

uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

VarnholdPacketBytes EncodeVarnholdPacket(const VarnholdPacket& packet) {
    // The zero fill here is what ends the text fields, as PutText writes no zero itself.
    VarnholdPacketBytes b{};
    win::PutLe32(b.data() + L::kTypeOffset, packet.type);
    win::PutLe32(b.data() + L::kCodeOffset, packet.code);
    PutText(b.data() + L::kProgramOffset, L::kProgramSize, packet.program);
    PutText(b.data() + L::kUserNameOffset, L::kUserNameSize, packet.userName);
    PutText(b.data() + L::kTargetOffset, L::kTargetSize, packet.target);
    PutText(b.data() + L::kTextOffset, L::kTextSize, packet.text);
    return b;
}

// `bytes` must hold a whole packet; no length is checked here.
VarnholdPacket DecodeVarnholdPacket(const uint8_t* bytes) {
    VarnholdPacket p;
    p.type = GetLe32(bytes + L::kTypeOffset);
    p.code = GetLe32(bytes + L::kCodeOffset);
    p.program = GetText(bytes + L::kProgramOffset, L::kProgramSize);
    p.userName = GetText(bytes + L::kUserNameOffset, L::kUserNameSize);
    p.target = GetText(bytes + L::kTargetOffset, L::kTargetSize);
    p.text = GetText(bytes + L::kTextOffset, L::kTextSize);
    return p;
}

// Gives one to five words and drops what follows the fifth: "1 2 3 4 5 6" loses "6". Two blanks in
// a row make an empty word between them.
std::vector<std::string> SplitVarnholdCommand(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (words.size() < 5) {
        const size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) {
            words.emplace_back(text.substr(start));
            break;
        }
        words.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return words;
}

// Appends to `out` without clearing it. With one and a half packets of input, one is decoded and
// the half stays in buffer_ for the next call.
void VarnholdStreamReader::Feed(const uint8_t* data, size_t size,
                                std::vector<VarnholdPacket>& out) {
    while (size > 0) {
        const size_t n = std::min(size, buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, data, n);
        filled_ += n;
        data += n;
        size -= n;
        if (filled_ == buffer_.size()) {
            out.push_back(DecodeVarnholdPacket(buffer_.data()));
            filled_ = 0;
        }
    }
}

}  // namespace engine
