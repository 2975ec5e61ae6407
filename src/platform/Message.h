// A typed key/value message: named fields, each holding one or more values of
// one type, and a 32-bit code. It flattens to a self-delimiting binary form
// (the form of the settings file and of the application's message loop).
//
// Flattened form (little-endian): u32 magic FourCC("MMSG") (bytes "GSMM"),
// u32 total length (header included), u32 code, u32 field count; per field:
// u32 type, u16 name length, name bytes, u32 value count, then per value u32
// length and bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace platform {

constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

struct Point {
    float x = 0, y = 0;
};
struct Rect {
    float left = 0, top = 0, right = -1, bottom = -1;
};

class Message {
public:
    enum Type : uint32_t {
        BoolType = FourCC("BOOL"),
        Int8Type = FourCC("BYTE"),
        Int16Type = FourCC("SHRT"),
        Int32Type = FourCC("LONG"),
        Int64Type = FourCC("LLNG"),
        FloatType = FourCC("FLOT"),
        DoubleType = FourCC("DBLE"),
        StringType = FourCC("CSTR"),
        PointType = FourCC("BPNT"),
        RectType = FourCC("RECT"),
        MessageType = FourCC("MSGG"),
    };

    explicit Message(uint32_t what = 0) : what(what) {}
    virtual ~Message() = default;

    uint32_t what;

    // Adds a value to the field (made when missing). B_BAD_TYPE when the
    // field exists with another type.
    status_t AddBool(const char *name, bool v) { return AddRaw(name, BoolType, &v, 1); }
    status_t AddInt8(const char *name, int8_t v) { return AddRaw(name, Int8Type, &v, 1); }
    status_t AddInt16(const char *name, int16_t v) { return AddRaw(name, Int16Type, &v, 2); }
    status_t AddInt32(const char *name, int32_t v) { return AddRaw(name, Int32Type, &v, 4); }
    status_t AddInt64(const char *name, int64_t v) { return AddRaw(name, Int64Type, &v, 8); }
    status_t AddFloat(const char *name, float v) { return AddRaw(name, FloatType, &v, 4); }
    status_t AddDouble(const char *name, double v) { return AddRaw(name, DoubleType, &v, 8); }
    status_t AddString(const char *name, const char *v);
    status_t AddPoint(const char *name, Point v) { return AddRaw(name, PointType, &v, sizeof v); }
    status_t AddRect(const char *name, Rect v) { return AddRaw(name, RectType, &v, sizeof v); }
    status_t AddMessage(const char *name, const Message &v);
    status_t AddData(const char *name, uint32_t type, const void *data, size_t size)
    {
        return AddRaw(name, type, data, size);
    }

    // Replaces value `index` of the field. B_NAME_NOT_FOUND, B_BAD_TYPE or
    // B_BAD_INDEX when there is no such value.
    status_t ReplaceData(const char *name, uint32_t type, const void *data, size_t size, int index = 0);

    // Reads value `index`; B_NAME_NOT_FOUND / B_BAD_TYPE / B_BAD_INDEX when
    // absent (the output is left alone).
    status_t FindBool(const char *name, bool *v, int index = 0) const { return FindRaw(name, BoolType, v, 1, index); }
    status_t FindInt8(const char *name, int8_t *v, int index = 0) const { return FindRaw(name, Int8Type, v, 1, index); }
    status_t FindInt16(const char *name, int16_t *v, int index = 0) const
    {
        return FindRaw(name, Int16Type, v, 2, index);
    }
    status_t FindInt32(const char *name, int32_t *v, int index = 0) const
    {
        return FindRaw(name, Int32Type, v, 4, index);
    }
    status_t FindInt64(const char *name, int64_t *v, int index = 0) const
    {
        return FindRaw(name, Int64Type, v, 8, index);
    }
    status_t FindFloat(const char *name, float *v, int index = 0) const
    {
        return FindRaw(name, FloatType, v, 4, index);
    }
    status_t FindDouble(const char *name, double *v, int index = 0) const
    {
        return FindRaw(name, DoubleType, v, 8, index);
    }
    status_t FindString(const char *name, std::string *v, int index = 0) const;
    status_t FindPoint(const char *name, Point *v, int index = 0) const
    {
        return FindRaw(name, PointType, v, sizeof *v, index);
    }
    status_t FindRect(const char *name, Rect *v, int index = 0) const
    {
        return FindRaw(name, RectType, v, sizeof *v, index);
    }
    status_t FindMessage(const char *name, Message *v, int index = 0) const;
    status_t FindData(const char *name, uint32_t type, std::vector<uint8_t> *data, int index = 0) const;

    // The field's type and value count; B_NAME_NOT_FOUND when missing.
    status_t GetInfo(const char *name, uint32_t *type, int32_t *count) const;
    bool HasData(const char *name, uint32_t type, int index = 0) const;
    int CountFields() const { return int(fields.size()); }
    status_t RemoveName(const char *name);
    void MakeEmpty() { fields.clear(); }

    std::vector<uint8_t> Flatten() const;
    // Replaces the contents with a flattened message. B_BAD_DATA (and an
    // empty message) when the bytes are not one; trailing bytes are ignored.
    status_t Unflatten(const uint8_t *data, size_t size);

private:
    struct Field {
        std::string name;
        uint32_t type;
        std::vector<std::vector<uint8_t>> values;
    };
    status_t AddRaw(const char *name, uint32_t type, const void *data, size_t size);
    status_t FindRaw(const char *name, uint32_t type, void *out, size_t size, int index) const;
    const Field *Get(const char *name) const;
    Field *Get(const char *name);
    std::vector<Field> fields;
};

}  // namespace platform
