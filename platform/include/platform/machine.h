// This computer as the Windows calls see it: its name, drive letters and their network
// connections, drive types, and the shares of this and other computers. Everything is
// answered from the platform settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_error.h"

namespace win {

constexpr uint32_t MAX_COMPUTERNAME_LENGTH = 15;

// GetComputerName: `size` in characters, in: the buffer, out: the length without the zero.
// Fails with ERROR_BUFFER_OVERFLOW (and the needed size) when the buffer is too small.
bool GetComputerName(char* buffer, uint32_t* size);
std::string ComputerName();

// "C:\", zero, "D:\", zero, ..., zero. Returns the length without the final zero, or the
// size needed when the buffer is too small.
uint32_t GetLogicalDriveStrings(uint32_t size, char* buffer);

constexpr uint32_t DRIVE_UNKNOWN = 0;
constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_REMOVABLE = 2;
constexpr uint32_t DRIVE_FIXED = 3;
constexpr uint32_t DRIVE_REMOTE = 4;
constexpr uint32_t DRIVE_CDROM = 5;
constexpr uint32_t DRIVE_RAMDISK = 6;

// The type of a root ("X:\", "X:" or "\\server\share\").
uint32_t GetDriveType(const char* root);

// The network name a drive ("X:") is connected to. NO_ERROR, ERROR_NOT_CONNECTED,
// ERROR_BAD_DEVICE, or ERROR_MORE_DATA with the needed length in *length.
uint32_t WNetGetConnection(const char* localName, char* remoteName, uint32_t* length);

// Share information records, filled as the network calls fill them. The strings are UTF-16
// and point into the same buffer, which NetApiBufferFree releases.
constexpr uint32_t STYPE_DISKTREE = 0;
constexpr uint32_t MAX_PREFERRED_LENGTH = 0xFFFFFFFFu;

struct SHARE_INFO_2 {
    char16_t* shi2_netname;
    uint32_t shi2_type;
    char16_t* shi2_remark;
    uint32_t shi2_permissions;
    uint32_t shi2_max_uses;
    uint32_t shi2_current_uses;
    char16_t* shi2_path;
    char16_t* shi2_passwd;
};

struct SHARE_INFO_502 {
    char16_t* shi502_netname;
    uint32_t shi502_type;
    char16_t* shi502_remark;
    uint32_t shi502_permissions;
    uint32_t shi502_max_uses;
    uint32_t shi502_current_uses;
    char16_t* shi502_path;
    char16_t* shi502_passwd;
    uint32_t shi502_reserved;
    void* shi502_security_descriptor;
};

// Level 2 only. A null or empty server (or this computer's name) asks this computer.
// NERR_Success, ERROR_INVALID_LEVEL, ERROR_BAD_NETPATH (unknown computer) or
// NERR_NetNameNotFound (no such share).
uint32_t NetShareGetInfo(const char16_t* server, const char16_t* share, uint32_t level,
                         uint8_t** buffer);
// Level 502 only; every share in one buffer (the size limit is not used).
uint32_t NetShareEnum(const char16_t* server, uint32_t level, uint8_t** buffer,
                      uint32_t preferredMaxLength, uint32_t* entriesRead, uint32_t* totalEntries,
                      uint32_t* resumeHandle);
uint32_t NetApiBufferFree(void* buffer);

}  // namespace win
