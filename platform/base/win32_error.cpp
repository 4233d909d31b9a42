/*
 * Translates errno values into the platform's error numbers and gives the symbolic name of a
 * platform number. win32FromErrno folds several errno values into one platform number and sends
 * anything unlisted to ERROR_GEN_FAILURE, so it never answers a value outside the constants of
 * win32_error.h. win32ErrorName looks a number up in a fixed table of code and name pairs.
 */
#include "platform/base/win32_error.h"

#include <cerrno>
#include "platform/base/code_names.h"

namespace plat {

// Every input gives one of the named constants; for example EROFS, a read-only file system, comes
// back as ERROR_ACCESS_DENIED (5), the same as EACCES.
DWORD win32FromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EISDIR:
            return ERROR_DIRECTORY;
        // Too many symbolic links during path lookup surfaces as ERROR_CANTOPEN rather than as a
        // not-found error.
        case ELOOP:
            return ERROR_CANTOPEN;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        // ETIMEDOUT becomes ERROR_SEM_TIMEOUT, not WAIT_TIMEOUT or ERROR_TIMEOUT; a caller testing
        // for either of those will not see it from here.
        case ETIMEDOUT:
            return ERROR_SEM_TIMEOUT;
        case ECANCELED:
            return ERROR_OPERATION_ABORTED;
        // Four errno values of a device or peer that has gone away share
        // ERROR_DEVICE_NOT_CONNECTED, so a caller cannot tell them apart afterwards.
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
        case ECONNRESET:
            return ERROR_DEVICE_NOT_CONNECTED;
        case ENOSYS:
            return ERROR_CALL_NOT_IMPLEMENTED;
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        // EIO and every unlisted errno share ERROR_GEN_FAILURE; the errno itself is not kept, so
        // log it before converting when it matters.
        case EIO:
            return ERROR_GEN_FAILURE;
        case EFAULT:
            return ERROR_NOACCESS;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::string_view win32ErrorName(DWORD error) {
    // static constexpr: the table is built at compile time and lives for the whole program, with
    // names that are string literals.
    static constexpr detail::CodeName<DWORD> kNames[] = {
        {ERROR_SUCCESS, "ERROR_SUCCESS"},
        {ERROR_INVALID_FUNCTION, "ERROR_INVALID_FUNCTION"},
        {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
        {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
        {ERROR_TOO_MANY_OPEN_FILES, "ERROR_TOO_MANY_OPEN_FILES"},
        {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
        {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE"},
        {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
        {ERROR_INVALID_DATA, "ERROR_INVALID_DATA"},
        {ERROR_OUTOFMEMORY, "ERROR_OUTOFMEMORY"},
        {ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT"},
        {ERROR_READ_FAULT, "ERROR_READ_FAULT"},
        {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE"},
        {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
        {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED"},
        {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS"},
        {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
        {ERROR_BROKEN_PIPE, "ERROR_BROKEN_PIPE"},
        {ERROR_DISK_FULL, "ERROR_DISK_FULL"},
        {ERROR_CALL_NOT_IMPLEMENTED, "ERROR_CALL_NOT_IMPLEMENTED"},
        {ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT"},
        {ERROR_INSUFFICIENT_BUFFER, "ERROR_INSUFFICIENT_BUFFER"},
        {ERROR_INVALID_NAME, "ERROR_INVALID_NAME"},
        {ERROR_MOD_NOT_FOUND, "ERROR_MOD_NOT_FOUND"},
        {ERROR_PROC_NOT_FOUND, "ERROR_PROC_NOT_FOUND"},
        {ERROR_DIR_NOT_EMPTY, "ERROR_DIR_NOT_EMPTY"},
        {ERROR_BAD_PATHNAME, "ERROR_BAD_PATHNAME"},
        {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS"},
        {ERROR_BAD_EXE_FORMAT, "ERROR_BAD_EXE_FORMAT"},
        {ERROR_ENVVAR_NOT_FOUND, "ERROR_ENVVAR_NOT_FOUND"},
        {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE"},
        {ERROR_MORE_DATA, "ERROR_MORE_DATA"},
        {WAIT_TIMEOUT, "WAIT_TIMEOUT"},
        {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS"},
        {ERROR_DIRECTORY, "ERROR_DIRECTORY"},
        {ERROR_NOT_OWNER, "ERROR_NOT_OWNER"},
        {ERROR_TOO_MANY_POSTS, "ERROR_TOO_MANY_POSTS"},
        {ERROR_INVALID_ADDRESS, "ERROR_INVALID_ADDRESS"},
        {ERROR_OPERATION_ABORTED, "ERROR_OPERATION_ABORTED"},
        {ERROR_IO_INCOMPLETE, "ERROR_IO_INCOMPLETE"},
        {ERROR_IO_PENDING, "ERROR_IO_PENDING"},
        {ERROR_NOACCESS, "ERROR_NOACCESS"},
        {ERROR_CANTOPEN, "ERROR_CANTOPEN"},
        {ERROR_KEY_DELETED, "ERROR_KEY_DELETED"},
        {ERROR_SERVICE_DOES_NOT_EXIST, "ERROR_SERVICE_DOES_NOT_EXIST"},
        {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED"},
        {ERROR_NOT_FOUND, "ERROR_NOT_FOUND"},
        {ERROR_INVALID_THREAD_ID, "ERROR_INVALID_THREAD_ID"},
        {ERROR_TIMEOUT, "ERROR_TIMEOUT"},
        {ERROR_NOT_ENOUGH_QUOTA, "ERROR_NOT_ENOUGH_QUOTA"},
    };
    // nameOf picks the row whose code equals `error`; a code with no row answers the empty view
    // the header promises.
    return detail::nameOf<DWORD>(kNames, error);
}

}  // namespace plat
