// The packet of the Varnhold link: 1092 bytes, the same layout in both directions. Integers
// are little-endian; texts are zero-terminated and zero-padded; every byte a packet does not
// set is 0. The stream reader cuts a TCP byte stream back into whole packets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The byte layout, declared once.
struct VarnholdPacketLayout {
    static constexpr size_t kTypeOffset = 0;
    static constexpr size_t kTypeSize = 4;
    static constexpr size_t kCodeOffset = 4;
    static constexpr size_t kCodeSize = 4;
    static constexpr size_t kProgramOffset = 8;
    static constexpr size_t kProgramSize = 20;
    static constexpr size_t kUserNameOffset = 28;
    static constexpr size_t kUserNameSize = 20;
    static constexpr size_t kTargetOffset = 48;
    static constexpr size_t kTargetSize = 20;
    static constexpr size_t kTextOffset = 68;
    static constexpr size_t kTextSize = 1024;
    static constexpr size_t kSize = 1092;
};
static_assert(VarnholdPacketLayout::kCodeOffset ==
              VarnholdPacketLayout::kTypeOffset + VarnholdPacketLayout::kTypeSize);
static_assert(VarnholdPacketLayout::kProgramOffset ==
              VarnholdPacketLayout::kCodeOffset + VarnholdPacketLayout::kCodeSize);
static_assert(VarnholdPacketLayout::kUserNameOffset ==
              VarnholdPacketLayout::kProgramOffset + VarnholdPacketLayout::kProgramSize);
static_assert(VarnholdPacketLayout::kTargetOffset ==
              VarnholdPacketLayout::kUserNameOffset + VarnholdPacketLayout::kUserNameSize);
static_assert(VarnholdPacketLayout::kTextOffset ==
              VarnholdPacketLayout::kTargetOffset + VarnholdPacketLayout::kTargetSize);
static_assert(VarnholdPacketLayout::kSize ==
              VarnholdPacketLayout::kTextOffset + VarnholdPacketLayout::kTextSize);
static_assert(VarnholdPacketLayout::kSize == 1092);

constexpr size_t kVarnholdPacketSize = VarnholdPacketLayout::kSize;
using VarnholdPacketBytes = std::array<uint8_t, kVarnholdPacketSize>;

// Packet types and codes.
constexpr uint32_t kVarnholdTypeLogin = 1;
constexpr uint32_t kVarnholdCodeLoginRequest = 20;  // server to client
constexpr uint32_t kVarnholdCodeLogin = 21;         // client to server
constexpr uint32_t kVarnholdTypeMessage = 2;
constexpr uint32_t kVarnholdCodeLogout = 34;   // client to server
constexpr uint32_t kVarnholdCodeCommand = 36;  // both ways: a command, the hold_check reply
constexpr uint32_t kVarnholdCodeLog = 37;      // client to server
constexpr uint32_t kVarnholdTypeServer = 3;
constexpr uint32_t kVarnholdCodeServerShutdown = 40;  // server to client
constexpr uint32_t kVarnholdCodeNameInUse = 41;       // server to client
constexpr uint32_t kVarnholdTypeHello = 4;
constexpr uint32_t kVarnholdCodeHello = 13;  // client to server

// A packet as values. Texts longer than their field are cut when encoded (19 characters for
// the 20-byte fields, 1023 for the text), so that the field always keeps its terminating
// zero; decoding reads a field up to its first zero and never past its last-but-one byte.
struct VarnholdPacket {
    uint32_t type = 0;
    uint32_t code = 0;
    std::string program;
    std::string userName;
    std::string target;
    std::string text;
};

VarnholdPacketBytes EncodeVarnholdPacket(const VarnholdPacket& packet);
// `bytes` holds kVarnholdPacketSize bytes.
VarnholdPacket DecodeVarnholdPacket(const uint8_t* bytes);

// The words of a command text: split at every single blank, at most five; what follows the
// fifth word is dropped.
std::vector<std::string> SplitVarnholdCommand(std::string_view text);

// Cuts a byte stream into whole packets: pieces of any size go in, whole packets come out in
// order, however the stream was split or run together.
class VarnholdStreamReader {
  public:
    // Appends `size` bytes; every packet completed by them is appended to `out`.
    void Feed(const uint8_t* data, size_t size, std::vector<VarnholdPacket>& out);
    // Bytes of a packet begun but not yet complete.
    size_t Pending() const { return filled_; }

  private:
    VarnholdPacketBytes buffer_{};
    size_t filled_ = 0;
};

}  // namespace engine
