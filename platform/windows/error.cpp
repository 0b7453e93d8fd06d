/*
 * Translates Win32 error codes into errno values, and errno values into text, so that code above
 * the Windows layer deals with one set of errors on both systems. The first step merges many codes
 * into one value, so the Win32 code cannot be recovered from the result. The text depends on the
 * errno value alone, not on the C runtime or the system's language.
 */
#include "platform/error.h"

#include <cerrno>

#include "platform/windows/system.h"

namespace vorn::platform {

namespace windows {

// Related codes share one value so that callers test once: a missing file, a missing folder and an
// unknown network path all become ENOENT.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DELETE_PENDING:  // removed, its last handle not yet closed: gone for us
    case ERROR_NO_MORE_FILES: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_ACCESS:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return EINVAL;
    case ERROR_DIRECTORY: return ENOTDIR;
    // Another open's sharing mode stands in the way. EBUSY keeps this apart from missing rights,
    // which give EACCES.
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY: return EBUSY;
    // A lock held by someone else reads as EAGAIN, the value a non-blocking lock attempt gives on
    // Linux.
    case ERROR_LOCK_VIOLATION:
    case ERROR_LOCK_FAILED: return EAGAIN;
    case ERROR_NOT_LOCKED: return ENOLCK;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOTSUP;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case ERROR_SEM_TIMEOUT:
    // WAIT_TIMEOUT is the result of a wait function rather than a file error, but it means the
    // same to a caller.
    case WAIT_TIMEOUT: return ETIMEDOUT;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    // The codes listed above share this result with unknown ones. An unlisted code becomes EIO and
    // never 0, so a failure cannot pass for success.
    default: return EIO;
    }
}

}  // namespace windows

std::string ErrorText(int error) {
    // Linux's words for the values we map to, so a message reads the same on both systems; the
    // C runtime's differ, and read "Unknown error" for MinGW's later values.
    switch (error) {
    case 0: return "Success";
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case EBADF: return "Bad file descriptor";
    case EAGAIN: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case ENFILE: return "Too many open files in system";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case ERANGE: return "Numerical result out of range";
    case ENAMETOOLONG: return "File name too long";
    case ENOLCK: return "No locks available";
    case ENOSYS: return "Function not implemented";
    case ENOTEMPTY: return "Directory not empty";
    case EILSEQ: return "Invalid or incomplete multibyte or wide character";
    // Linux gives these two names one value, which would make a duplicate label there; the Windows
    // runtime keeps them apart.
    case ENOTSUP:
    case EOPNOTSUPP: return "Operation not supported";
    case ENODATA: return "No data available";
    case ELOOP: return "Too many levels of symbolic links";
    case ETIMEDOUT: return "Connection timed out";
    case ECANCELED: return "Operation canceled";
    case EOVERFLOW: return "Value too large for defined data type";
    // The number stays in the text, as in "Unknown error 9999", so that an unlisted value can
    // still be looked up.
    default: return "Unknown error " + std::to_string(error);
    }
}

// Windows' quota errors are mapped to ENOSPC too.
bool IsDiskFull(int error) { return error == ENOSPC; }

// EMFILE is the limit of one process, ENFILE that of the whole system.
bool IsOutOfHandles(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace vorn::platform
