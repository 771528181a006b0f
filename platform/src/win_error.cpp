/*
 * Keeps a Windows-style last error for each thread and translates errno values into such codes.
 * The translation stores nothing, so a caller that wants the code reported passes it to
 * SetLastError.
 */
#include "platform/win_error.h"

#include <cerrno>

namespace win {

namespace {
thread_local uint32_t tLastError = 0;
}

uint32_t GetLastError() {
    return tLastError;
}
void SetLastError(uint32_t code) {
    tLastError = code;
}

uint32_t ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            // POSIX also gives ENOENT when a parent directory is missing, so that case is not told
            // apart here.
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        // On Linux this equals EAGAIN, so a separate case for that would not compile.
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EFBIG:
            return ERROR_DISK_FULL;
        case EIO:
            return ERROR_WRITE_FAULT;
        default:
            // An unlisted errno still yields a failure, never success.
            return ERROR_ACCESS_DENIED;
    }
}

}  // namespace win
