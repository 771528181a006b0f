// The settings of the Varnhold client, a value the program builds from its profile section
// "Tovrane". The program reads the four keys as strings and hands them over as they stand
// (a missing key as its default string); writing copies the formatted strings back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

constexpr const char* kVarnholdSection = "Tovrane";
constexpr const char* kIsEnableVarnholdKey = "IsEnableVarnhold";
constexpr const char* kVarnholdPortKey = "VarnholdPort";
constexpr const char* kLoginUserNameKey = "LoginUserName";
constexpr const char* kVarnholdIPAddressKey = "VarnholdIPAddress";

constexpr int32_t kDefaultVarnholdPort = 1234;
// 127.0.0.1, the first octet in the most significant byte.
constexpr int32_t kDefaultVarnholdAddress = 0x7F000001;

// The profile's strings of the four keys. A missing key is read as "", except
// LoginUserName, whose default is this computer's name (win::ComputerName()).
struct VarnholdProfileStrings {
    std::string isEnableVarnhold;
    std::string varnholdPort;
    std::string loginUserName;
    std::string varnholdIPAddress;
};

struct VarnholdSettings {
    // IsEnableVarnhold: report to and log in at the server (0 or 1).
    int32_t enabled = 0;
    // VarnholdPort: the server's port; a stored 0 (or none) stands for 1234.
    int32_t port = kDefaultVarnholdPort;
    // LoginUserName: the name of the login.
    std::string loginUserName;
    // VarnholdIPAddress: the server's IPv4 address, the first octet in the most significant
    // byte, stored as the signed decimal number of the 32 bits.
    int32_t address = kDefaultVarnholdAddress;
};

// Integers read as the profile reads them: the leading decimal number (sign allowed) after
// blanks, else the default. The address is the whole number as a signed or unsigned 32-bit
// value (192.168.0.10 is stored as -1062731510); an empty or unreadable one is 127.0.0.1.
VarnholdSettings ParseVarnholdSettings(const VarnholdProfileStrings& strings);
// The address written as the signed decimal number ("%ld" of the 32 bits).
VarnholdProfileStrings FormatVarnholdSettings(const VarnholdSettings& settings);

// The stored address and its text: "%d.%d.%d.%d", the most significant byte first.
std::string VarnholdAddressText(int32_t address);
int32_t VarnholdAddressFromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
uint8_t VarnholdAddressOctet(int32_t address, int index);  // index 0: the first octet

}  // namespace engine
