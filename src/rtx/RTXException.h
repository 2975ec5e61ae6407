// Exceptions of the runtime's wrappers of platform services. They have their
// own code space: 0x2000 general, 0x3000 file, 0x4000 access, 0x5000 network.
#pragma once

#include <exception>
#include <string>

// The exception codes, by name; their texts are in RTXException.cpp.
namespace exc {
enum Code : long {
    AnyError = -1,
    BadValue = 0x2000,
    OutOfMemory = 0x2001,
    OutOfResources = 0x2002,
    NotInitialized = 0x2003,
    CantPerform = 0x2004,
    InvalidIdentifier = 0x2005,
    InvalidIndex = 0x2006,
    UnsupportedOS = 0x2007,
    BufferTooSmall = 0x2008,
    TimedOut = 0x2009,
    IllegalFileOperation = 0x3000,
    NameTooLong = 0x3001,
    EntryNotFound = 0x3002,
    EntryExists = 0x3003,
    DiskFull = 0x3004,
    InvalidDirectory = 0x3005,
    OperationOnDirectory = 0x3006,
    BeforeBeginning = 0x3007,
    EndReached = 0x3008,
    LinkError = 0x3009,
    EntryLocked = 0x300A,
    FileCorrupted = 0x300B,
    InvalidName = 0x300C,
    InvalidAccessMode = 0x300D,
    AccessDenied = 0x4000,
    SocketInterrupted = 0x5000,
    SocketWouldBlock = 0x5001,
    SocketClosed = 0x5002,
    NetworkBusy = 0x5003,
    SocketConnected = 0x5004,
    ConnectionRejected = 0x5005,
};
}  // namespace exc

class RTXEvent;

class RTXException : public std::exception {
public:
    explicit RTXException(long code);
    RTXException(const RTXException &) = default;
    ~RTXException() override = default;
    const char *what() const noexcept override { return text.c_str(); }
    long Code() const { return code; }

    // Installs RTXException_Terminate as the terminate handler; Quit puts
    // the previous one back.
    static void Init();
    static void Quit();
    // The table text of a code ("" when unknown).
    static const char *Text(long code);

protected:
    long code;
    std::string text;
};

#define RTX_SIMPLE_EXCEPTION(Name)                                                                                     \
    class Name : public RTXException {                                                                                 \
    public:                                                                                                            \
        explicit Name(long c) : RTXException(c) {}                                                                     \
        Name(const Name &) = default;                                                                                  \
    };
RTX_SIMPLE_EXCEPTION(RTXMemoryException)
RTX_SIMPLE_EXCEPTION(RTXResourceException)
RTX_SIMPLE_EXCEPTION(RTXSystemException)
RTX_SIMPLE_EXCEPTION(RTXNetworkException)
RTX_SIMPLE_EXCEPTION(RTXKeyException)
RTX_SIMPLE_EXCEPTION(RTXSoundException)
RTX_SIMPLE_EXCEPTION(RTXUserException)
#undef RTX_SIMPLE_EXCEPTION

class RTXFileException : public RTXException {
public:
    RTXFileException(long code, const std::string &name);
    RTXFileException(const RTXFileException &) = default;
    const std::string &Name() const { return name; }

private:
    std::string name;
};

class RTXBoundsException : public RTXException {
public:
    RTXBoundsException(long code, double value);
    RTXBoundsException(const RTXBoundsException &) = default;
    double Value() const { return value; }

private:
    double value;
};

class RTXEventException : public RTXException {
public:
    explicit RTXEventException(RTXEvent *event);
    RTXEventException(const RTXEventException &) = default;
    RTXEvent *Event() const { return event; }

private:
    RTXEvent *event;
};

// The exception code for a platform status (-1 for a status without one).
long ConvertOSError(long status);

// Terminate handler: logs "ERROR: Unexpected Exception!" between two "*****"
// lines, then aborts.
[[noreturn]] void RTXException_Terminate();
