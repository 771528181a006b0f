/*
 * Turns the profile's text values into VarnholdSettings and back, and converts the address between
 * a 32-bit number, its four octets and dotted text. Unreadable numbers fall back to defaults and
 * raise no error.
 */
#include "engine/jobs/varnhold_settings.h"

#include <cstdio>

namespace engine {
namespace {

std::string_view Trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// The optional sign and the digits at the start of `v`; false when there are no digits or
// the number leaves [INT32_MIN, UINT32_MAX]. `whole`: nothing may follow the digits.
bool ParseNumber(std::string_view v, bool whole, int64_t& out) {
    v = Trim(v);
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    if (i >= v.size() || v[i] < '0' || v[i] > '9')
        return false;
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        // Checked at each digit, so `n` cannot overflow however long the text is.
        if (n > int64_t{UINT32_MAX} + 1)
            return false;
    }
    if (whole && i != v.size())
        return false;
    out = negative ? -n : n;
    return out >= INT32_MIN && out <= int64_t{UINT32_MAX};
}

// Text after the digits is ignored, so "12ab" gives 12. 3000000000 is held to INT32_MAX, while a
// number below INT32_MIN gives the default.
int32_t ParseInt(std::string_view v, int32_t defaultValue) {
    int64_t n = 0;
    if (!ParseNumber(v, false, n))
        return defaultValue;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

VarnholdSettings ParseVarnholdSettings(const VarnholdProfileStrings& strings) {
    VarnholdSettings s;
    s.enabled = ParseInt(strings.isEnableVarnhold, 0) != 0 ? 1 : 0;
    s.port = ParseInt(strings.varnholdPort, kDefaultVarnholdPort);
    if (s.port == 0)
        s.port = kDefaultVarnholdPort;
    s.loginUserName = strings.loginUserName;
    // Signed and unsigned spellings give the same bits: "-1" and "4294967295" both become -1.
    // Unreadable text leaves the struct's own default.
    int64_t address = 0;
    if (ParseNumber(strings.varnholdIPAddress, true, address))
        s.address = static_cast<int32_t>(static_cast<uint32_t>(address & 0xFFFFFFFF));
    return s;
}

VarnholdProfileStrings FormatVarnholdSettings(const VarnholdSettings& settings) {
    VarnholdProfileStrings p;
    p.isEnableVarnhold = std::to_string(settings.enabled);
    p.varnholdPort = std::to_string(settings.port);
    p.loginUserName = settings.loginUserName;
    p.varnholdIPAddress = std::to_string(settings.address);
    return p;
}

// Index 0 is the highest byte: for 0x01020304, index 1 shifts by 16 and gives 2. The mask wraps
// index 4 to 0.
uint8_t VarnholdAddressOctet(int32_t address, int index) {
    return static_cast<uint8_t>(static_cast<uint32_t>(address) >> (8 * (3 - (index & 3))));
}

int32_t VarnholdAddressFromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Widened to unsigned first, because an octet of 128 or more shifted by 24 does not fit a
    // signed int.
    return static_cast<int32_t>(uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d);
}

std::string VarnholdAddressText(int32_t address) {
    // Four octets of three digits, three dots and the ending zero fill exactly 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", VarnholdAddressOctet(address, 0),
                  VarnholdAddressOctet(address, 1), VarnholdAddressOctet(address, 2),
                  VarnholdAddressOctet(address, 3));
    return text;
}

}  // namespace engine
