// Win32-style error codes and the per-thread last-error value of the platform layer.
#pragma once

#include <cstdint>

namespace win {

// ERROR_SUCCESS, NO_ERROR and NERR_Success share the value zero, so a result compared with one of
// them compares the same with the other two.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t NO_ERROR = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_BAD_NETPATH = 53;
// A taken name has two codes: CopyFile reports this one and MoveFileEx reports
// ERROR_ALREADY_EXISTS. GetTempFileName tries another name only on the latter.
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_DISK_FULL = 112;
// The code page conversions set this when the result is longer than the buffer, or when the buffer
// is null and its length is not zero.
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_INVALID_LEVEL = 124;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_BAD_DEVICE = 1200;
constexpr uint32_t ERROR_NOT_CONNECTED = 2250;
constexpr uint32_t NERR_Success = 0;
constexpr uint32_t NERR_NetNameNotFound = 2310;

// Read this only after a call has reported failure, since a successful call may leave an older
// code in place.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// The Win32 code that stands for a POSIX errno value.
uint32_t ErrorFromErrno(int err);

}  // namespace win
