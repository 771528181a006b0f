/*
 * Checks, without any socket, the byte form of a packet, the splitting of command texts, the
 * rebuilding of packets from a byte stream and the profile strings of the settings. Encoding and
 * decoding are tested against fixed offsets as well as against each other, so an error made the
 * same way in both would still show. Only VarnholdStreamReader keeps state between calls; it holds
 * the bytes of an unfinished packet until a later Feed completes it.
 */
#include "engine/jobs/varnhold_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/jobs/varnhold_settings.h"

namespace engine {
namespace {

TEST(VarnholdPacket, EncodesTheFieldsAtTheirOffsetsLittleEndian) {
    VarnholdPacket p;
    // Four different bytes make the order visible: the lowest, 4, must come first.
    p.type = 0x01020304;
    p.code = 37;
    p.program = "Tovrane";
    p.userName = "OPERATOR1";
    p.target = "WS7";
    p.text = "job done";
    const auto b = EncodeVarnholdPacket(p);
    // Two 4-byte numbers, three 20-byte names at 8, 28 and 48, and a 1024-byte text at 68 add up
    // to 1092.
    ASSERT_EQ(b.size(), 1092u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8),
              (std::vector<uint8_t>{4, 3, 2, 1, 37, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[8])), "Tovrane");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[28])), "OPERATOR1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[48])), "WS7");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[68])), "job done");
    // Every byte not set is 0.
    size_t nonZero = 0;
    for (uint8_t c : b)
        nonZero += c != 0;
    // The sum is 32: four bytes of type, one of code, and the lengths of the four texts. Anything
    // left behind a terminating zero would raise the count.
    EXPECT_EQ(nonZero, 4u + 1 + 7 + 9 + 3 + 8);

    const VarnholdPacket back = DecodeVarnholdPacket(b.data());
    EXPECT_EQ(back.type, p.type);
    EXPECT_EQ(back.code, p.code);
    EXPECT_EQ(back.program, p.program);
    EXPECT_EQ(back.userName, p.userName);
    EXPECT_EQ(back.target, p.target);
    EXPECT_EQ(back.text, p.text);
}

TEST(VarnholdPacket, LongTextsAreCutAndKeepTheirTerminatingZero) {
    VarnholdPacket p;
    // The lengths lie around the 20-byte limit: 30 is far over, 20 fills the field but leaves no
    // room for the zero, and 19 just fits.
    p.program = std::string(30, 'P');
    p.userName = std::string(20, 'U');
    p.target = std::string(19, 'T');
    p.text = std::string(2000, 'x');
    const auto b = EncodeVarnholdPacket(p);
    EXPECT_EQ(b[8 + 19], 0);
    EXPECT_EQ(b[28 + 19], 0);
    EXPECT_EQ(b[68 + 1023], 0);
    const VarnholdPacket back = DecodeVarnholdPacket(b.data());
    EXPECT_EQ(back.program, std::string(19, 'P'));
    EXPECT_EQ(back.userName, std::string(19, 'U'));
    EXPECT_EQ(back.target, std::string(19, 'T'));
    EXPECT_EQ(back.text, std::string(1023, 'x'));
}

TEST(VarnholdPacket, ReceivedFieldsWithoutZeroAreReadToTheirLastButOneByte) {
    VarnholdPacketBytes b;
    // No field has a zero, so decoding must stop by itself after 19 or 1023 characters and not run
    // on into the next field.
    b.fill('A');
    const VarnholdPacket p = DecodeVarnholdPacket(b.data());
    EXPECT_EQ(p.type, 0x41414141u);
    EXPECT_EQ(p.program, std::string(19, 'A'));
    EXPECT_EQ(p.userName, std::string(19, 'A'));
    EXPECT_EQ(p.target, std::string(19, 'A'));
    EXPECT_EQ(p.text, std::string(1023, 'A'));
}

TEST(VarnholdPacket, CommandWordsSplitAtSingleBlanks) {
    // Every blank separates, so two in a row give an empty word between them and a trailing one
    // gives an empty last word. At most five words are returned; the sixth and seventh are
    // dropped.
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"hold_check JOB1 JOB2", {"hold_check", "JOB1", "JOB2"}},
        {"", {""}},
        {"a  b", {"a", "", "b"}},
        {"1 2 3 4 5 6 7", {"1", "2", "3", "4", "5"}},
        {"polling_start ", {"polling_start", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitVarnholdCommand(c.text), c.words) << c.text;
}

TEST(VarnholdStreamReader, ReassemblesSplitAndCoalescedPackets) {
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < 3; ++i) {
        VarnholdPacket p;
        p.type = 2;
        p.code = 36;
        p.text = "word" + std::to_string(i);
        const auto b = EncodeVarnholdPacket(p);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    // Pieces of one byte, pieces that cross packet ends, and everything at once.
    for (size_t piece :
         {size_t{1}, size_t{7}, size_t{1000}, size_t{1092}, size_t{2500}, stream.size()}) {
        // A new reader for each size keeps leftovers of one round out of the next. With pieces of
        // 2500, the first Feed completes two packets and keeps 316 bytes, and the remaining 776
        // complete the third.
        VarnholdStreamReader reader;
        std::vector<VarnholdPacket> got;
        for (size_t at = 0; at < stream.size(); at += piece)
            reader.Feed(stream.data() + at, std::min(piece, stream.size() - at), got);
        ASSERT_EQ(got.size(), 3u) << piece;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(got[i].text, "word" + std::to_string(i)) << piece;
        EXPECT_EQ(reader.Pending(), 0u);
    }
    VarnholdStreamReader reader;
    std::vector<VarnholdPacket> got;
    reader.Feed(stream.data(), 1500, got);
    EXPECT_EQ(got.size(), 1u);
    // 1500 bytes are one packet of 1092 and 408 bytes of the next.
    EXPECT_EQ(reader.Pending(), 408u);
}

TEST(VarnholdSettings, ReadsTheProfileStrings) {
    // Addresses are decimal numbers, signed or unsigned: -1062731766 and 3232235530 are the same
    // 32 bits, 192.168.0.10. The port is read leniently, so "80x" gives 80, and a 0 or no number
    // gives 1234, while -5 is kept. The address is read strictly: "12ab" and a value beyond 32
    // bits both give 127.0.0.1. Any nonzero number enables, as "7" does.
    const struct {
        VarnholdProfileStrings in;
        int32_t enabled, port, address;
    } cases[] = {
        {{"", "", "PC1", ""}, 0, 1234, 0x7F000001},
        {{"1", "0", "PC1", "-1062731766"}, 1, 1234, static_cast<int32_t>(0xC0A8000Au)},
        {{"1", "0", "PC1", "-1062731510"}, 1, 1234, static_cast<int32_t>(0xC0A8010Au)},
        {{" 1 ", "4000", "PC1", "3232235530"}, 1, 4000, static_cast<int32_t>(0xC0A8000Au)},
        {{"7", "80x", "PC1", "2130706433"}, 1, 80, 0x7F000001},
        {{"x", "x", "PC1", "12ab"}, 0, 1234, 0x7F000001},
        {{"0", "-5", "PC1", "-1"}, 0, -5, -1},
        {{"0", "1", "PC1", "99999999999"}, 0, 1, 0x7F000001},
    };
    for (const auto& c : cases) {
        const VarnholdSettings s = ParseVarnholdSettings(c.in);
        EXPECT_EQ(s.enabled, c.enabled) << c.in.isEnableVarnhold;
        EXPECT_EQ(s.port, c.port) << c.in.varnholdPort;
        EXPECT_EQ(s.address, c.address) << c.in.varnholdIPAddress;
        EXPECT_EQ(s.loginUserName, "PC1");
    }
}

TEST(VarnholdSettings, WritesTheAddressAsASignedNumberAndReadsItBack) {
    VarnholdSettings s;
    s.enabled = 1;
    s.port = 5555;
    s.loginUserName = "OPERATOR1";
    // A first octet of 128 or more sets the sign bit, so this address is stored as a negative
    // number. Octet 0 is the leftmost one.
    s.address = VarnholdAddressFromOctets(192, 168, 0, 10);
    const VarnholdProfileStrings p = FormatVarnholdSettings(s);
    EXPECT_EQ(p.isEnableVarnhold, "1");
    EXPECT_EQ(p.varnholdPort, "5555");
    EXPECT_EQ(p.loginUserName, "OPERATOR1");
    EXPECT_EQ(p.varnholdIPAddress, "-1062731766");
    const VarnholdSettings back = ParseVarnholdSettings(p);
    EXPECT_EQ(back.address, s.address);
    EXPECT_EQ(VarnholdAddressText(back.address), "192.168.0.10");
    EXPECT_EQ(VarnholdAddressText(kDefaultVarnholdAddress), "127.0.0.1");
    EXPECT_EQ(VarnholdAddressText(-1), "255.255.255.255");
    EXPECT_EQ(VarnholdAddressOctet(s.address, 0), 192);
    EXPECT_EQ(VarnholdAddressOctet(s.address, 3), 10);
}

}  // namespace
}  // namespace engine
