// Message ports: bounded queues of fixed-size records, each with a 32-bit
// code, named by small positive ids. Writers wait while a port is full,
// readers while it is empty; deleting a port wakes every waiter with
// B_BAD_PORT_ID. Every wait goes through WaitFor, so a thread asked to end
// is woken out of it.
//
// Timeouts are relative microseconds: kWaitForever waits without limit, 0
// only polls (B_WOULD_BLOCK when it would have to wait), anything else waits
// at most that long (B_TIMED_OUT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Status.h"
#include "platform/Thread.h"

namespace platform {

using port_id = int32_t;

// The most records a port can hold and the largest record it can carry.
constexpr int32_t kMaxPortCapacity = 65536;
constexpr size_t kMaxPortRecordSize = 4096;

// A new port of `capacity` records of at most `recordSize` bytes; its id
// (> 0) or B_BAD_VALUE / B_NO_MORE_PORTS.
port_id CreatePort(int32_t capacity, size_t recordSize, const char *name);
// Deletes the port; waiting readers and writers return B_BAD_PORT_ID, and
// records still queued are thrown away.
status_t DeletePort(port_id id);

// Queues one record (at most the port's record size, else B_BAD_VALUE).
status_t WritePort(port_id id, int32_t code, const void *data, size_t size, int64_t timeoutUs = kWaitForever);
// Queues one record only while the port holds none, without waiting: B_OK,
// B_BUSY when a record already waits (nothing is queued), B_BAD_PORT_ID,
// B_BAD_VALUE or B_INTERRUPTED. The look and the write are one step under
// the port's lock, so a writer that keeps one record waiting never queues a
// second.
status_t WritePortIfEmpty(port_id id, int32_t code, const void *data, size_t size);
// Takes the oldest record: its code goes to *code (when not null) and its
// bytes, cut to `size`, to `buffer`. Returns the record's length, or a
// negative status.
int64_t ReadPort(port_id id, int32_t *code, void *buffer, size_t size, int64_t timeoutUs = kWaitForever);
// The number of records waiting, or B_BAD_PORT_ID.
int32_t PortCount(port_id id);

// Waits until one of `count` ports holds a record. Returns the index (in the
// order given) of the first port that does, or B_BAD_PORT_ID when one of the
// ports is unknown or deleted, B_WOULD_BLOCK / B_TIMED_OUT, B_INTERRUPTED.
// Nothing is read: a reader still has to take the record, and may find that
// another thread was quicker.
int32_t WaitForAnyPort(const port_id *ids, int count, int64_t timeoutUs = kWaitForever);

struct PortInfo {
    port_id id = -1;
    std::string name;
    int32_t capacity = 0;
    int32_t queueCount = 0;
    size_t recordSize = 0;
};
status_t GetPortInfo(port_id id, PortInfo *info);

}  // namespace platform
