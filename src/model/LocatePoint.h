// A locate point: a named position on the project timeline that the
// transport can locate to. The number and the type together identify a
// point: user points 1 to 1296 and reserved points -1 to -9 have type 0; the
// in and out points of multi-mark range n are numbered 2n + 99 (type -1) and
// 2n + 100 (type -2). The layout (40 bytes, no virtual table) is also the
// point's binary record image.
#pragma once

#include <cstdint>

#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class FileStream;

class LocatePoint {
public:
    static constexpr int kNameSize = 10;

    // Position (biased), number, name (cut at 9 characters) and type.
    LocatePoint(SampleNumber songOffset, int id, const char *name, int type);
    ~LocatePoint() = default;

    SampleNumber SongOffset() const { return songOffset; }
    void SongOffset(SampleNumber s) { songOffset = s; }
    int ID() const { return id; }
    void ID(int n) { id = n; }
    int Type() const { return type; }
    void Type(int t) { type = t; }
    const char *Name() const { return name; }
    // Fills the field with blanks, copies at most 9 characters and
    // terminates them; a null name stores an empty one.
    void Name(const char *text);

    // Record forms: 0 or the first non-zero status. Files hold the
    // position unbiased; the text form keeps the type under "Unused1".
    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

private:
    // The fields in file order (LocatePointRecord.cpp).
    template <class V>
    void Visit(V &v);
    template <class V>
    void VisitName(V &v);

    SampleNumber songOffset;
    int32_t id;
    char name[kNameSize];
    char padding[2] = {0, 0};
    int32_t type;
    uint32_t unused[3] = {0, 0, 0};
};

static_assert(sizeof(LocatePoint) == 40, "a locate point is its 40-byte record image");
