/*
 * Gives numeric codes their texts and wraps both in exceptions. A constructor looks the text up in
 * a constant table and keeps its own copy, to which the file and bounds exceptions append their
 * detail. ConvertOSError maps platform statuses into the same code space, ready for such a
 * constructor. Init and Quit swap the process's terminate handler in and out.
 */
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
    {exc::BadValue, "Invalid argument passed to function"},
    {exc::OutOfMemory, "Out of memory"},
    {exc::OutOfResources, "Out of resources"},
    {exc::NotInitialized, "Can't perform the operation. Missing proper initialization"},
    {exc::CantPerform, "Can't perform the operation"},
    {exc::InvalidIdentifier, "Invalid identifier"},
    {exc::InvalidIndex, "Invalid index value"},
    {exc::UnsupportedOS, "Unsupported operative system"},
    {exc::BufferTooSmall, "The data buffer passed to a function is too small"},
    {exc::TimedOut, "The operation created a timeout error"},
    {exc::IllegalFileOperation, "Illegal file operation"},
    {exc::NameTooLong, "File or directory name too long"},
    {exc::EntryNotFound, "Entry could not be found"},
    {exc::EntryExists, "Entry does already exists"},
    {exc::DiskFull, "There is not enough space on the disk"},
    {exc::InvalidDirectory, "The directory is invalid"},
    {exc::OperationOnDirectory, "File operation on a directory"},
    {exc::BeforeBeginning, "An attempt was made to move the file pointer before the beginning of the file"},
    {exc::EndReached, "EOF was reached"},
    {exc::LinkError, "Link error in the file system"},
    {exc::EntryLocked, "File or directory is locked"},
    {exc::FileCorrupted, "File is corrupted"},
    {exc::InvalidName, "Entry name is invalid"},
    {exc::InvalidAccessMode, "Invalid access mode"},
    {exc::SocketInterrupted, "The Socket was interrupted"},
    {exc::SocketWouldBlock, "The Socket would block"},
    {exc::SocketClosed, "Socket is closed"},
    {exc::NetworkBusy, "Network interface is busy"},
    {exc::SocketConnected, "The socket is already connected"},
    {exc::ConnectionRejected, "The listener rejected the connection"},
    {exc::AccessDenied, "Access denied"},
};
}  // namespace

// Scans from the top and returns a pointer to a string literal, which stays valid for the whole
// run and is never null.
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
// Makes a second Init harmless: without it, our own handler would be saved as the previous one and
// Quit would put it back. It is a plain flag, so Init and Quit must not run at the same time on
// different threads.
bool gInstalled = false;
}  // namespace

void RTXException_Terminate()
{
    RTXDebug::Printf("*****\n");
    RTXDebug::Printf("ERROR: Unexpected Exception!\n");
    RTXDebug::Printf("*****\n");
    // abort need not flush stdio buffers, so text still waiting for standard output could be lost
    // without this.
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

// An unknown code still makes a valid exception, with its number kept and an empty text.
RTXException::RTXException(long c) : code(c), text(Text(c)) {}

RTXFileException::RTXFileException(long c, const std::string &n) : RTXException(c), name(n)
{
    // Appended to the base's text: EntryNotFound with "a.txt" reads "Entry could not be found
    // ('a.txt')".
    text += " ('" + name + "')";
}

RTXBoundsException::RTXBoundsException(long c, double v) : RTXException(c), value(v)
{
    // Sized to the value: a large magnitude has hundreds of digits in "%f".
    int n = snprintf(nullptr, 0, " (%f)", v);
    // A negative result means formatting failed; the text then stays without the value, which
    // Value still returns.
    if (n > 0) {
        // One byte more for the terminator snprintf writes: 2.5 prints as " (2.500000)", 11
        // characters in a buffer of 12.
        std::string buf(size_t(n) + 1, '\0');
        snprintf(buf.data(), buf.size(), " (%f)", v);
        // Cuts the terminator off again, so no zero byte ends up inside the text.
        buf.resize(size_t(n));
        text += buf;
    }
}

// Holds a plain pointer and does not own the event, so the event must outlive any use of it by the
// handler. Code -1 gives the text "Any error".
RTXEventException::RTXEventException(RTXEvent *e) : RTXException(-1), event(e) {}

// Several statuses can share one code, so the result cannot be turned back into the status. The
// narrowing in the switch makes 4294967295 and -1 the same case.
long ConvertOSError(long status)
{
    // Statuses arrive both as negative 32-bit values and as their unsigned
    // 32-bit form widened to a long.
    switch (int32_t(uint32_t(status))) {
    case B_OK: return 0;
    case B_NO_MEMORY: return exc::OutOfMemory;
    case B_PERMISSION_DENIED: return exc::AccessDenied;
    case B_BAD_INDEX: return exc::InvalidIndex;
    case B_BAD_VALUE:
    case B_BAD_THREAD_ID:
    case B_BAD_TEAM_ID: return exc::BadValue;
    // This and the next status give socket codes whatever kind of call they came from.
    case B_INTERRUPTED: return exc::SocketInterrupted;
    case B_WOULD_BLOCK: return exc::SocketWouldBlock;
    case B_NO_INIT: return exc::NotInitialized;
    // A busy status is reported as a locked entry; NetworkBusy is kept for the two address and
    // network statuses below.
    case B_BUSY: return exc::EntryLocked;
    case B_NOT_ALLOWED:
    case B_BAD_THREAD_STATE: return exc::CantPerform;
    case B_NO_MORE_THREADS:
    case B_NO_MORE_FDS: return exc::OutOfResources;
    case B_BAD_IMAGE_ID: return exc::InvalidIdentifier;
    case B_FILE_ERROR: return exc::IllegalFileOperation;
    case B_FILE_EXISTS: return exc::EntryExists;
    case B_ENTRY_NOT_FOUND: return exc::EntryNotFound;
    case B_NAME_TOO_LONG: return exc::NameTooLong;
    case B_NOT_A_DIRECTORY: return exc::InvalidDirectory;
    case B_DEVICE_FULL: return exc::DiskFull;
    case B_LINK_LIMIT: return exc::LinkError;
    case B_ADDRESS_IN_USE:
    case B_NETWORK_UNREACHABLE: return exc::NetworkBusy;
    case B_CONNECTION_RESET:
    case B_NOT_CONNECTED: return exc::SocketClosed;
    case B_IS_CONNECTED: return exc::SocketConnected;
    case B_CONNECTION_REFUSED: return exc::ConnectionRejected;
    // Equal to exc::AnyError, so an exception built from it still has a text.
    default: return -1;
    }
}
