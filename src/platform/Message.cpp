/*
 * Stores named, typed values as raw bytes and turns them into one block of bytes and back. The
 * adders go through AddRaw, which copies the bytes into the field of that name; the readers find
 * the field with Get, then check type and index before they hand out a copy. Flatten writes the
 * header and the fields in the order they are kept, and Unflatten reads the same layout, checking
 * each length against what is left. A nested message is stored as its own flattened bytes.
 */
#include "platform/Message.h"

#include <cstring>

namespace platform {

namespace {
constexpr uint32_t kMagic = FourCC("MMSG");
// Bounds a flattened message may not pass (a corrupt file must not make us
// allocate without limit).
constexpr uint32_t kMaxFields = 100000;
constexpr uint32_t kMaxNameLength = 255;

// Lowest byte first on any machine: 0x12345678 goes out as 78 56 34 12. Values added through
// AddRaw keep the machine's own byte order instead.
void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Walks over a borrowed buffer. Each getter checks `left` before it moves `p`, so a failed one
// changes nothing. Bytes hands out a pointer into the buffer, not a copy.
struct Reader {
    const uint8_t *p;
    size_t left;
    bool Get32(uint32_t *v)
    {
        if (left < 4)
            return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool Get16(uint16_t *v)
    {
        if (left < 2)
            return false;
        *v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        return true;
    }
    bool Bytes(size_t n, const uint8_t **out)
    {
        if (left < n)
            return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
};
}  // namespace

// Gives the first field of that name, or null, also for a null name. Adding or removing a field
// makes the pointer stale.
const Message::Field *Message::Get(const char *name) const
{
    for (auto &f : fields)
        if (name && f.name == name)
            return &f;
    return nullptr;
}

Message::Field *Message::Get(const char *name)
{
    return const_cast<Field *>(static_cast<const Message *>(this)->Get(name));
}

status_t Message::AddRaw(const char *name, uint32_t type, const void *data, size_t size)
{
    if (!name || !*name || std::strlen(name) > kMaxNameLength)
        return B_BAD_VALUE;
    Field *f = Get(name);
    if (!f) {
        fields.push_back({name, type, {}});
        // Taken after the push_back, which may move all the fields.
        f = &fields.back();
    } else if (f->type != type) {
        return B_BAD_TYPE;
    }
    const uint8_t *b = static_cast<const uint8_t *>(data);
    f->values.emplace_back(b, b + size);
    return B_OK;
}

status_t Message::AddString(const char *name, const char *v)
{
    // A null text is stored as an empty one. The terminator is stored too, so "abc" takes 4 bytes.
    const char *s = v ? v : "";
    return AddRaw(name, StringType, s, std::strlen(s) + 1);
}

status_t Message::AddMessage(const char *name, const Message &v)
{
    std::vector<uint8_t> flat = v.Flatten();
    return AddRaw(name, MessageType, flat.data(), flat.size());
}

status_t Message::ReplaceData(const char *name, uint32_t type, const void *data, size_t size, int index)
{
    Field *f = Get(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (f->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    const uint8_t *b = static_cast<const uint8_t *>(data);
    f->values[size_t(index)].assign(b, b + size);
    return B_OK;
}

status_t Message::FindRaw(const char *name, uint32_t type, void *out, size_t size, int index) const
{
    const Field *f = Get(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (f->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    const auto &v = f->values[size_t(index)];
    // An exact match keeps the memcpy within `out`: an Int32Type value of 2 bytes, added through
    // AddData, gives FindInt32 B_BAD_DATA.
    if (v.size() != size)
        return B_BAD_DATA;
    std::memcpy(out, v.data(), size);
    return B_OK;
}

status_t Message::FindString(const char *name, std::string *v, int index) const
{
    std::vector<uint8_t> data;
    status_t s = FindData(name, StringType, &data, index);
    if (s != B_OK)
        return s;
    size_t n = 0;
    // A value added through AddData may lack a terminator, so its size bounds the scan.
    while (n < data.size() && data[n])
        ++n;
    v->assign(reinterpret_cast<const char *>(data.data()), n);
    return B_OK;
}

status_t Message::FindMessage(const char *name, Message *v, int index) const
{
    std::vector<uint8_t> data;
    status_t s = FindData(name, MessageType, &data, index);
    // A failed lookup leaves *v alone, but bytes that do not parse leave it without fields.
    return s != B_OK ? s : v->Unflatten(data.data(), data.size());
}

status_t Message::FindData(const char *name, uint32_t type, std::vector<uint8_t> *data, int index) const
{
    const Field *f = Get(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (f->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    *data = f->values[size_t(index)];
    return B_OK;
}

status_t Message::GetInfo(const char *name, uint32_t *type, int32_t *count) const
{
    const Field *f = Get(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (type)
        *type = f->type;
    if (count)
        *count = int32_t(f->values.size());
    return B_OK;
}

bool Message::HasData(const char *name, uint32_t type, int index) const
{
    const Field *f = Get(name);
    return f && f->type == type && index >= 0 && size_t(index) < f->values.size();
}

status_t Message::RemoveName(const char *name)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (name && it->name == name) {
            // erase makes `it` invalid, so the loop must end here.
            fields.erase(it);
            return B_OK;
        }
    return B_NAME_NOT_FOUND;
}

// An empty message takes the 16 header bytes. One int32 field named "id" adds 4 (type) + 2 (name
// length) + 2 (name) + 4 (value count) + 4 (value length) + 4 (value), for a total of 36.
std::vector<uint8_t> Message::Flatten() const
{
    std::vector<uint8_t> out;
    Put32(out, kMagic);
    Put32(out, 0);  // total length, patched below
    Put32(out, what);
    Put32(out, uint32_t(fields.size()));
    for (auto &f : fields) {
        Put32(out, f.type);
        Put16(out, uint16_t(f.name.size()));
        out.insert(out.end(), f.name.begin(), f.name.end());
        Put32(out, uint32_t(f.values.size()));
        for (auto &v : f.values) {
            Put32(out, uint32_t(v.size()));
            out.insert(out.end(), v.begin(), v.end());
        }
    }
    uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t(total >> (8 * i));
    return out;
}

status_t Message::Unflatten(const uint8_t *data, size_t size)
{
    // Cleared first, so every failure below leaves no fields; `what` changes only on success.
    fields.clear();
    Reader r{data, size};
    uint32_t magic = 0, total = 0, code = 0, count = 0;
    if (!data || !r.Get32(&magic) || magic != kMagic || !r.Get32(&total) || total < 16 || total > size ||
        !r.Get32(&code) || !r.Get32(&count) || count > kMaxFields)
        return B_BAD_DATA;
    // With a total of 16 in a 20-byte buffer nothing is left to read, and the last 4 bytes are
    // ignored.
    r.left = total - 16;  // the message carries its own length
    std::vector<Field> read;
    for (uint32_t i = 0; i < count; ++i) {
        Field f;
        uint16_t nameLength = 0;
        uint32_t values = 0;
        const uint8_t *name = nullptr;
        // Each value takes at least its 4 length bytes, so 20 bytes left can hold 5 values at
        // most. A larger count is refused before the loop starts.
        if (!r.Get32(&f.type) || !r.Get16(&nameLength) || nameLength == 0 || nameLength > kMaxNameLength ||
            !r.Bytes(nameLength, &name) || !r.Get32(&values) || values > r.left / 4)
            return B_BAD_DATA;
        f.name.assign(reinterpret_cast<const char *>(name), nameLength);
        for (uint32_t k = 0; k < values; ++k) {
            uint32_t length = 0;
            const uint8_t *bytes = nullptr;
            if (!r.Get32(&length) || !r.Bytes(length, &bytes))
                return B_BAD_DATA;
            f.values.emplace_back(bytes, bytes + length);
        }
        read.push_back(std::move(f));
    }
    // The fields must fill the stated total exactly; bytes left over inside it mean a wrong
    // length.
    if (r.left != 0)
        return B_BAD_DATA;
    what = code;
    fields = std::move(read);
    return B_OK;
}

}  // namespace platform
