// Status codes of the original operating system, kept with their numeric
// values because the runtime returns them and callers compare against them.
#pragma once

#include <cstdint>

using status_t = int32_t;
namespace platform {
using ::status_t;
}

// Both success names are 0 and every error code below is negative, so a function can return a
// count or descriptor in the same integer as an error, as SerialPort::Read does with its byte
// count.
constexpr int32_t B_OK = 0;
constexpr int32_t B_NO_ERROR = 0;
// As 32 bits this is 0xFFFFFFFF, outside the blocks laid out below.
constexpr int32_t B_ERROR = -1;

// The lowest int32_t: codes are made by adding to it, so the sums stay negative and in range.
// B_NO_MEMORY equals it and therefore cannot be negated within an int32_t.
constexpr int32_t B_GENERAL_ERROR_BASE = INT32_MIN;  // 0x80000000
// Each base opens a block and a code is its base plus a small offset. This block runs from
// 0x80001000 up to the storage base at 0x80006000; an offset of 0x5000 or more would collide with
// storage codes.
constexpr int32_t B_OS_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x1000;
constexpr int32_t B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000;
constexpr int32_t B_POSIX_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x7000;
constexpr int32_t B_DEVICE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0xA000;

// General errors.
constexpr int32_t B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0;
constexpr int32_t B_IO_ERROR = B_GENERAL_ERROR_BASE + 1;
constexpr int32_t B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2;
constexpr int32_t B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3;
constexpr int32_t B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4;
// SerialPort::kNotATerminal is this same value, 0x80000005, so a change here also changes what
// SerialPort::Open returns for a device that is no terminal.
constexpr int32_t B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5;
constexpr int32_t B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6;
constexpr int32_t B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7;
constexpr int32_t B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8;
// ETIMEDOUT maps to this code and not to B_DEV_TIMEOUT; the two compare unequal.
constexpr int32_t B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9;     // 0x80000009
constexpr int32_t B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10;  // 0x8000000A
constexpr int32_t B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11;  // 0x8000000B
constexpr int32_t B_CANCELED = B_GENERAL_ERROR_BASE + 12;
constexpr int32_t B_NO_INIT = B_GENERAL_ERROR_BASE + 13;
constexpr int32_t B_BUSY = B_GENERAL_ERROR_BASE + 14;
constexpr int32_t B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15;
constexpr int32_t B_BAD_DATA = B_GENERAL_ERROR_BASE + 16;

// Kernel objects.
constexpr int32_t B_BAD_SEM_ID = B_OS_ERROR_BASE + 0;
constexpr int32_t B_NO_MORE_SEMS = B_OS_ERROR_BASE + 1;
// Within the block, offsets step by 0x100 between groups: threads and teams from 0x100, ports from
// 0x200, images from 0x300. B_BAD_THREAD_ID is thus 0x80001100.
constexpr int32_t B_BAD_THREAD_ID = B_OS_ERROR_BASE + 0x100;
constexpr int32_t B_NO_MORE_THREADS = B_OS_ERROR_BASE + 0x101;
constexpr int32_t B_BAD_THREAD_STATE = B_OS_ERROR_BASE + 0x102;
constexpr int32_t B_BAD_TEAM_ID = B_OS_ERROR_BASE + 0x103;
constexpr int32_t B_NO_MORE_TEAMS = B_OS_ERROR_BASE + 0x104;
constexpr int32_t B_BAD_PORT_ID = B_OS_ERROR_BASE + 0x200;
constexpr int32_t B_NO_MORE_PORTS = B_OS_ERROR_BASE + 0x201;
constexpr int32_t B_BAD_IMAGE_ID = B_OS_ERROR_BASE + 0x300;
constexpr int32_t B_BAD_ADDRESS = B_OS_ERROR_BASE + 0x301;
constexpr int32_t B_NOT_AN_EXECUTABLE = B_OS_ERROR_BASE + 0x302;
constexpr int32_t B_MISSING_LIBRARY = B_OS_ERROR_BASE + 0x303;
constexpr int32_t B_MISSING_SYMBOL = B_OS_ERROR_BASE + 0x304;

// Storage.
constexpr int32_t B_FILE_ERROR = B_STORAGE_ERROR_BASE + 0;
// Offset 1 has no name here. Closing the gap would shift the numbers that callers compare against.
constexpr int32_t B_FILE_EXISTS = B_STORAGE_ERROR_BASE + 2;
// ENOENT gives this code, 0x80006003, and not B_NAME_NOT_FOUND from the general block.
constexpr int32_t B_ENTRY_NOT_FOUND = B_STORAGE_ERROR_BASE + 3;
constexpr int32_t B_NAME_TOO_LONG = B_STORAGE_ERROR_BASE + 4;
constexpr int32_t B_NOT_A_DIRECTORY = B_STORAGE_ERROR_BASE + 5;
constexpr int32_t B_DIRECTORY_NOT_EMPTY = B_STORAGE_ERROR_BASE + 6;
constexpr int32_t B_DEVICE_FULL = B_STORAGE_ERROR_BASE + 7;
constexpr int32_t B_READ_ONLY_DEVICE = B_STORAGE_ERROR_BASE + 8;
constexpr int32_t B_IS_A_DIRECTORY = B_STORAGE_ERROR_BASE + 9;
constexpr int32_t B_NO_MORE_FDS = B_STORAGE_ERROR_BASE + 10;
constexpr int32_t B_CROSS_DEVICE_LINK = B_STORAGE_ERROR_BASE + 11;
constexpr int32_t B_LINK_LIMIT = B_STORAGE_ERROR_BASE + 12;
constexpr int32_t B_BUSTED_PIPE = B_STORAGE_ERROR_BASE + 13;
constexpr int32_t B_UNSUPPORTED = B_STORAGE_ERROR_BASE + 14;

// Network errors of the socket layer, with the original numbering.
constexpr int32_t B_ADDRESS_IN_USE = B_POSIX_ERROR_BASE + 0x16;
constexpr int32_t B_NETWORK_UNREACHABLE = B_POSIX_ERROR_BASE + 0x19;
constexpr int32_t B_CONNECTION_RESET = B_POSIX_ERROR_BASE + 0x1C;
constexpr int32_t B_IS_CONNECTED = B_POSIX_ERROR_BASE + 0x1D;
constexpr int32_t B_NOT_CONNECTED = B_POSIX_ERROR_BASE + 0x1E;
// These offsets are hexadecimal, unlike the decimal ones of the storage and device blocks: 0x20 is
// 32, which makes this 0x80007020.
constexpr int32_t B_CONNECTION_REFUSED = B_POSIX_ERROR_BASE + 0x20;

// Devices.
constexpr int32_t B_DEV_INVALID_IOCTL = B_DEVICE_ERROR_BASE + 0;
// Distinct from B_NO_MEMORY, which is what ENOMEM maps to.
constexpr int32_t B_DEV_NO_MEMORY = B_DEVICE_ERROR_BASE + 1;
constexpr int32_t B_DEV_BAD_DRIVE_NUM = B_DEVICE_ERROR_BASE + 2;
constexpr int32_t B_DEV_NO_MEDIA = B_DEVICE_ERROR_BASE + 3;
constexpr int32_t B_DEV_UNREADABLE = B_DEVICE_ERROR_BASE + 4;
constexpr int32_t B_DEV_FORMAT_ERROR = B_DEVICE_ERROR_BASE + 5;
constexpr int32_t B_DEV_TIMEOUT = B_DEVICE_ERROR_BASE + 6;
constexpr int32_t B_DEV_RECALIBRATE_ERROR = B_DEVICE_ERROR_BASE + 7;
constexpr int32_t B_DEV_SEEK_ERROR = B_DEVICE_ERROR_BASE + 8;
constexpr int32_t B_DEV_ID_ERROR = B_DEVICE_ERROR_BASE + 9;
constexpr int32_t B_DEV_READ_ERROR = B_DEVICE_ERROR_BASE + 10;
constexpr int32_t B_DEV_WRITE_ERROR = B_DEVICE_ERROR_BASE + 11;
constexpr int32_t B_DEV_NOT_READY = B_DEVICE_ERROR_BASE + 12;
constexpr int32_t B_DEV_MEDIA_CHANGED = B_DEVICE_ERROR_BASE + 13;
// The offset jumps from 13 to 18, and being decimal gives 0x8000A012; the numbers between have no
// name here.
constexpr int32_t B_DEV_DOOR_OPEN = B_DEVICE_ERROR_BASE + 18;

namespace platform {
// The status that stands for a Linux errno value (0 gives B_OK).
status_t StatusFromErrno(int err);
}  // namespace platform
