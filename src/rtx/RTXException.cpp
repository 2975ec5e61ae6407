#include "rtx/RTXException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/Status.h"
#include "rtx/RTXDebug.h"

namespace {
struct Entry {
    long code;
    const char *text;
};
// Read-only: looked up from any thread without a lock.
constexpr Entry kTexts[] = {
    {0, "No error"},
    {-1, "Any error"},
    {0x2000, "Invalid argument passed to function"},
    {0x2001, "Out of memory"},
    {0x2002, "Out of resources"},
    {0x2003, "Can't perform the operation. Missing proper initialization"},
    {0x2004, "Can't perform the operation"},
    {0x2005, "Invalid identifier"},
    {0x2006, "Invalid index value"},
    {0x2007, "Unsupported operative system"},
    {0x2008, "The data buffer passed to a function is too small"},
    {0x2009, "The operation created a timeout error"},
    {0x3000, "Illegal file operation"},
    {0x3001, "File or directory name too long"},
    {0x3002, "Entry could not be found"},
    {0x3003, "Entry does already exists"},
    {0x3004, "There is not enough space on the disk"},
    {0x3005, "The directory is invalid"},
    {0x3006, "File operation on a directory"},
    {0x3007, "An attempt was made to move the file pointer before the beginning of the file"},
    {0x3008, "EOF was reached"},
    {0x3009, "Link error in the file system"},
    {0x300A, "File or directory is locked"},
    {0x300B, "File is corrupted"},
    {0x300C, "Entry name is invalid"},
    {0x300D, "Invalid access mode"},
    {0x5000, "The Socket was interrupted"},
    {0x5001, "The Socket would block"},
    {0x5002, "Socket is closed"},
    {0x5003, "Network interface is busy"},
    {0x5004, "The socket is already connected"},
    {0x5005, "The listener rejected the connection"},
    {0x4000, "Access denied"},
};
}  // namespace

const char *RTXException::Text(long code)
{
    // A code outside the table has an empty text; the table is never
    // changed, so lookups need no lock.
    for (const Entry &e : kTexts)
        if (e.code == code)
            return e.text;
    return "";
}

namespace {
std::terminate_handler gPreviousTerminate = nullptr;
bool gInstalled = false;
}  // namespace

void RTXException_Terminate()
{
    RTXDebug::Printf("*****\n");
    RTXDebug::Printf("ERROR: Unexpected Exception!\n");
    RTXDebug::Printf("*****\n");
    std::fflush(stdout);
    std::abort();
}

void RTXException::Init()
{
    if (!gInstalled) {
        gPreviousTerminate = std::set_terminate(RTXException_Terminate);
        gInstalled = true;
    }
}

void RTXException::Quit()
{
    if (gInstalled) {
        std::set_terminate(gPreviousTerminate);
        gInstalled = false;
    }
}

RTXException::RTXException(long c) : code(c), text(Text(c)) {}

RTXFileException::RTXFileException(long c, const std::string &n) : RTXException(c), name(n)
{
    text += " ('" + name + "')";
}

RTXBoundsException::RTXBoundsException(long c, double v) : RTXException(c), value(v)
{
    // Sized to the value: a large magnitude has hundreds of digits in "%f".
    int n = snprintf(nullptr, 0, " (%f)", v);
    if (n > 0) {
        std::string buf(size_t(n) + 1, '\0');
        snprintf(buf.data(), buf.size(), " (%f)", v);
        buf.resize(size_t(n));
        text += buf;
    }
}

RTXEventException::RTXEventException(RTXEvent *e) : RTXException(-1), event(e) {}

long ConvertOSError(long status)
{
    // Statuses arrive both as negative 32-bit values and as their unsigned
    // 32-bit form widened to a long.
    switch (int32_t(uint32_t(status))) {
    case B_OK: return 0;
    case B_NO_MEMORY: return 0x2001;
    case B_PERMISSION_DENIED: return 0x4000;
    case B_BAD_INDEX: return 0x2006;
    case B_BAD_VALUE:
    case B_BAD_THREAD_ID:
    case B_BAD_TEAM_ID: return 0x2000;
    case B_INTERRUPTED: return 0x5000;
    case B_WOULD_BLOCK: return 0x5001;
    case B_NO_INIT: return 0x2003;
    case B_BUSY: return 0x300A;
    case B_NOT_ALLOWED:
    case B_BAD_THREAD_STATE: return 0x2004;
    case B_NO_MORE_THREADS:
    case B_NO_MORE_FDS: return 0x2002;
    case B_BAD_IMAGE_ID: return 0x2005;
    case B_FILE_ERROR: return 0x3000;
    case B_FILE_EXISTS: return 0x3003;
    case B_ENTRY_NOT_FOUND: return 0x3002;
    case B_NAME_TOO_LONG: return 0x3001;
    case B_NOT_A_DIRECTORY: return 0x3005;
    case B_DEVICE_FULL: return 0x3004;
    case B_LINK_LIMIT: return 0x3009;
    case B_ADDRESS_IN_USE:
    case B_NETWORK_UNREACHABLE: return 0x5003;
    case B_CONNECTION_RESET:
    case B_NOT_CONNECTED: return 0x5002;
    case B_IS_CONNECTED: return 0x5004;
    case B_CONNECTION_REFUSED: return 0x5005;
    default: return -1;
    }
}
