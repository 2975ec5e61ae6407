// One row of a storage-device list: a volume offered by the device
// choosers, with its drive label, short and full name and capacity. The
// texts live in the row, cut to their fields.
#pragma once

#include <cstring>

#include "util/CDList.h"

class CStorageDeviceData : public CDListNode {
public:
    static constexpr int kLabelLength = 5;
    static constexpr int kShortNameLength = 14;
    static constexpr int kNameLength = 256;

    CStorageDeviceData(int id, const char *label, const char *shortName, long long capacity, const char *name)
        : id(id), capacity(capacity)
    {
        Copy(this->label, sizeof this->label, label, kLabelLength);
        Copy(this->shortName, sizeof this->shortName, shortName, kShortNameLength);
        Copy(this->name, sizeof this->name, name, kNameLength);
    }

    int ID() const { return id; }
    const char *Label() const { return label; }
    const char *ShortName() const { return shortName; }
    long long Capacity() const { return capacity; }
    const char *Name() const { return name; }

private:
    static void Copy(char *field, size_t size, const char *text, size_t most)
    {
        size_t n = text ? strnlen(text, most) : 0;
        if (n >= size)
            n = size - 1;
        if (n)
            memcpy(field, text, n);
        field[n] = 0;
    }

    int id;
    char label[8];
    char shortName[15];
    long long capacity;
    char name[257];
};
