// The record forms of a locate point: the text record "LocatePoint" and the
// 40-byte binary image (36 bytes in files of 32-bit positions), both from
// one field list.
#include <cstring>

#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "model/LocatePoint.h"

// The text record leads with the name; the binary image with the position.
// Files hold the position unbiased; the text form keeps the type under
// "Unused1".
template <class V>
void LocatePoint::Visit(V &v)
{
    v.Header("LocatePoint");
    if (v.Binary())
        v.Pos(songOffset, "SongOffset", SampleNumber(0), true);
    else
        VisitName(v);
    v.Num(id, "PointID", 0);
    if (v.Binary())
        VisitName(v);
    else
        v.Pos(songOffset, "SongOffset", SampleNumber(0), true);
    v.Num(type, "Unused1", 0);
    v.Num(unused[0], "Unused2", 0);
    v.Num(unused[1], "Unused3", 0);
    v.Num(unused[2], "Unused4", 0);
}

// The name: a text in the text form; in the binary form the ten bytes of
// the field as stored (blanks after the terminator included) and two zero
// bytes. A binary name without a terminator is cut at 9 characters.
template <class V>
void LocatePoint::VisitName(V &v)
{
    char field[kNameSize + sizeof padding] = {};
    if (!v.Reading())
        std::memcpy(field, name, kNameSize);
    if (v.Binary())
        v.Block(reinterpret_cast<unsigned char *>(field), int(sizeof field), "PointName");
    else
        v.Text(field, kNameSize, "PointName");
    if (!v.Reading() || v.Status() != 0)
        return;
    if (v.Binary()) {
        std::memcpy(name, field, kNameSize);
        if (!std::memchr(name, 0, kNameSize))
            name[kNameSize - 1] = 0;
    } else {
        Name(field);
    }
}

err::Code LocatePoint::Export(FileStream *s) const
{
    FieldWriter w(s, false);
    const_cast<LocatePoint *>(this)->Visit(w);  // the visitor only reads when writing
    return w.Status();
}

err::Code LocatePoint::Import(FileStream *s)
{
    FieldReader r(s, false, int(s->FileVersion()));
    Visit(r);
    return r.Status();
}

err::Code LocatePoint::Write(FileStream *s) const
{
    FieldWriter w(s, true);
    const_cast<LocatePoint *>(this)->Visit(w);
    return w.Status();
}

// A point whose image cannot be read whole is left as it was.
err::Code LocatePoint::Read(FileStream *s)
{
    LocatePoint read(*this);
    FieldReader r(s, true, int(s->FileVersion()));
    read.Visit(r);
    if (r.Status() == 0)
        *this = read;
    return r.Status();
}
