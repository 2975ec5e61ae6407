/*
 * Turns a Linux errno number into one of the codes of Status.h through a single switch that keeps
 * no state, so a caller can return the negative result as its own status while 0 stays B_OK.
 */
#include "platform/Status.h"

#include <cerrno>

namespace platform {

status_t StatusFromErrno(int err)
{
    switch (err) {
    case 0: return B_OK;
    case ENOMEM: return B_NO_MEMORY;
    case EIO: return B_IO_ERROR;
    case EACCES:
    case EPERM: return B_PERMISSION_DENIED;
    case EINVAL: return B_BAD_VALUE;
    case ETIMEDOUT: return B_TIMED_OUT;
    case EINTR: return B_INTERRUPTED;
    // EWOULDBLOCK is the same number on Linux, so a case of its own would be a duplicate label and
    // not compile.
    case EAGAIN: return B_WOULD_BLOCK;
    case EBUSY: return B_BUSY;
    case ECANCELED: return B_CANCELED;
    case EEXIST: return B_FILE_EXISTS;
    case ENOENT: return B_ENTRY_NOT_FOUND;
    case ENAMETOOLONG: return B_NAME_TOO_LONG;
    case ENOTDIR: return B_NOT_A_DIRECTORY;
    case ENOTEMPTY: return B_DIRECTORY_NOT_EMPTY;
    case ENOSPC: return B_DEVICE_FULL;
    case EROFS: return B_READ_ONLY_DEVICE;
    case EISDIR: return B_IS_A_DIRECTORY;
    case EMFILE:
    case ENFILE: return B_NO_MORE_FDS;
    case EXDEV: return B_CROSS_DEVICE_LINK;
    case ELOOP: return B_LINK_LIMIT;
    case EPIPE: return B_BUSTED_PIPE;
    case ENOTSUP: return B_UNSUPPORTED;
    case ENOTTY: return B_DEV_INVALID_IOCTL;
    case ENXIO:
    case ENODEV: return B_DEV_BAD_DRIVE_NUM;
    case EBADF: return B_FILE_ERROR;
    case EADDRINUSE: return B_ADDRESS_IN_USE;
    case ENETUNREACH: return B_NETWORK_UNREACHABLE;
    case ECONNRESET: return B_CONNECTION_RESET;
    case EISCONN: return B_IS_CONNECTED;
    case ENOTCONN: return B_NOT_CONNECTED;
    case ECONNREFUSED: return B_CONNECTION_REFUSED;
    // An errno value without a case ends here, as does a negated one such as -ENOENT; the
    // particular cause is then lost to the caller.
    default: return B_ERROR;
    }
}

}  // namespace platform
