// The record forms of a locate point: the text record "LocatePoint" and the
// 40-byte binary image (36 bytes field by field in files of 32-bit
// positions).
#include <cstring>

#include "file/FileStream.h"
#include "model/LocatePoint.h"
#include "rtx/ErrorCodes.h"

namespace {

void Put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}
uint32_t Get32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int LocatePoint::Export(FileStream *s) const
{
    SampleNumber offset = songOffset.Unbias();
    int st = s->WriteHeader("LocatePoint");
    if (st == 0)
        st = s->Write(name, "PointName");
    if (st == 0)
        st = s->Write(int(id), "PointID");
    if (st == 0)
        st = s->Write(&offset, "SongOffset");
    if (st == 0)
        st = s->Write(int(type), "Unused1");
    if (st == 0)
        st = s->Write((unsigned long)unused[0], "Unused2");
    if (st == 0)
        st = s->Write((unsigned long)unused[1], "Unused3");
    if (st == 0)
        st = s->Write((unsigned long)unused[2], "Unused4");
    return st;
}

int LocatePoint::Import(FileStream *s)
{
    char text[kNameSize];
    int st = s->ReadHeader("LocatePoint");
    if (st == 0 && (st = s->Read(text, kNameSize, "PointName", "")) == 0)
        Name(text);
    int v = 0;
    if (st == 0 && (st = s->Read(&v, "PointID", 0)) == 0)
        id = v;
    SampleNumber offset;
    if (st == 0 && (st = s->Read(&offset, "SongOffset", SampleNumber(0))) == 0) {
        if (!SampleNumber::IsStoredPosition(offset))
            return err::DataCorrupted;
        songOffset = offset.Bias();
    }
    if (st == 0 && (st = s->Read(&v, "Unused1", 0)) == 0)
        type = v;
    unsigned long u = 0;
    const char *keys[3] = {"Unused2", "Unused3", "Unused4"};
    for (int i = 0; i < 3; ++i)
        if (st == 0 && (st = s->Read(&u, keys[i], 0ul)) == 0)
            unused[i] = uint32_t(u);
    return st;
}

int LocatePoint::Write(FileStream *s) const
{
    unsigned char image[40] = {};
    uint64_t offset = uint64_t((long long)songOffset.Unbias());
    for (int i = 0; i < 8; ++i)
        image[i] = (unsigned char)(offset >> (8 * i));
    Put32(image + 8, uint32_t(id));
    std::memcpy(image + 12, name, kNameSize);
    Put32(image + 24, uint32_t(type));
    for (int i = 0; i < 3; ++i)
        Put32(image + 28 + 4 * i, unused[i]);
    return s->Write(image, 40);
}

int LocatePoint::Read(FileStream *s)
{
    unsigned char image[40];
    int st = 0;
    if (s->Sample64Flag()) {
        st = s->Read(image, 40);
        if (st != 0)
            return st;
        uint64_t offset = 0;
        for (int i = 7; i >= 0; --i)
            offset = (offset << 8) | image[i];
        if (!SampleNumber::IsStoredPosition((long long)offset))
            return err::DataCorrupted;
        songOffset = SampleNumber((long long)offset).Bias();
    } else {
        SampleNumber offset;
        st = s->Read(&offset, "SongOffset", SampleNumber(0));
        if (st == 0)
            st = s->Read(image + 8, 32);
        if (st != 0)
            return st;
        if (!SampleNumber::IsStoredPosition(offset))
            return err::DataCorrupted;
        songOffset = offset.Bias();
    }
    id = int32_t(Get32(image + 8));
    // The stored bytes as they are (blanks after the terminator included),
    // but a name without a terminator is cut at 9 characters.
    std::memcpy(name, image + 12, kNameSize);
    if (!std::memchr(name, 0, kNameSize))
        name[kNameSize - 1] = 0;
    type = int32_t(Get32(image + 24));
    for (int i = 0; i < 3; ++i)
        unused[i] = Get32(image + 28 + 4 * i);
    return 0;
}
