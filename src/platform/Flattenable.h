// An object that turns itself into bytes under a type code of its own and
// back, so a message (and with it the settings file) can carry it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Status.h"

namespace platform {

class Flattenable {
public:
    virtual ~Flattenable() = default;
    virtual uint32_t TypeCode() const = 0;
    virtual size_t FlattenedSize() const = 0;
    // Writes exactly FlattenedSize() bytes to buffer (size bytes long).
    virtual status_t Flatten(void *buffer, size_t size) const = 0;
    virtual status_t Unflatten(uint32_t code, const void *buffer, size_t size) = 0;
};

}  // namespace platform
