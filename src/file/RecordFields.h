// One field list drives every form of a record. A record names its fields
// once, in file order, in a template member `Visit(V &v)`; FieldWriter
// writes them and FieldReader reads them, in the text or the binary form,
// so the forms cannot drift apart.
//
// Both visitors latch the first failure: once the status is not 0, the
// later fields are left alone and the status is the record's result.
//
// Text form: every field by its key; a key missing from the record reads
// as the field's default. Binary form: the values alone, in order. A field
// given a `since` version is held by binary files of that version and later
// only (older binary files lack it and it keeps its value); the text form
// always holds it. Record headers belong to the text form only.
#pragma once

#include <cstdint>
#include <string>

#include "file/FileStream.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "util/LittleEndian.h"

// Writes each field while the status is 0.
class FieldWriter {
public:
    FieldWriter(FileStream *s, bool binary) : s(s), binary(binary), version(int(s->FileVersion())) {}

    bool Holds(int since) const { return st == 0 && (!binary || version >= since); }
    void Header(const char *record)
    {
        if (st == 0 && !binary)
            st = s->WriteHeader(record);
    }
    void Text(char *text, int, const char *key, int since = 0)
    {
        if (Holds(since))
            st = s->Write(text, key);
    }
    // A position; a biased one is held unbiased in files.
    void Pos(SampleNumber &v, const char *key, SampleNumber, bool biased = false)
    {
        SampleNumber out = biased ? v.Unbias() : v;
        if (st == 0)
            st = s->Write(&out, key);
    }
    // A 32-bit number (signed values as their unsigned 32 bits).
    template <class T>
    void Num(T &v, const char *key, long long, int since = 0)
    {
        if (Holds(since))
            st = s->Write((unsigned long)(uint32_t)v, key);
    }
    void Byte(uint8_t &v, const char *key, int)
    {
        if (st == 0)
            st = s->Write((unsigned char)v, key);
    }
    void Mask(BaseChannelMask &m, const char *key, BaseChannelMask, int since = 0)
    {
        if (Holds(since))
            st = s->Write(&m, key);
    }
    // A block of bytes: the bytes themselves in the binary form, its first
    // four bytes as a little-endian number in the text form.
    void Block(unsigned char *data, int length, const char *key, int since = 0)
    {
        if (!Holds(since))
            return;
        if (binary) {
            st = s->Write(data, length);
        } else {
            st = s->Write((unsigned long)le::Get32(data), key);
        }
    }
    // A byte count that only the binary form holds, written as 0.
    void Skip(const char *key)
    {
        if (st == 0 && binary)
            st = s->Write(0ul, key);
    }
    // Marks the record failed with `code` unless it failed already.
    void Fail(err::Code code)
    {
        if (st == 0)
            st = code;
    }

    bool Reading() const { return false; }
    bool Binary() const { return binary; }
    int Version() const { return version; }
    err::Code Status() const { return st; }

    FileStream *s;
    bool binary;
    int version;
    err::Code st = err::NoError;
};

// Reads each field while the status is 0; a field keeps its value when its
// read fails.
class FieldReader {
public:
    FieldReader(FileStream *s, bool binary, int version) : s(s), binary(binary), version(version) {}

    bool Holds(int since) const { return st == 0 && (!binary || version >= since); }
    void Header(const char *record)
    {
        if (st == 0 && !binary)
            st = s->ReadHeader(record);
    }
    void Text(char *text, int size, const char *key, int since = 0)
    {
        if (Holds(since))
            st = s->Read(text, size, key, "");
    }
    // A biased position read outside what the timeline can hold is corrupt
    // data: the field keeps its value and the record fails.
    void Pos(SampleNumber &v, const char *key, SampleNumber def, bool biased = false)
    {
        SampleNumber in;
        if (st != 0 || (st = s->Read(&in, key, def)) != 0)
            return;
        if (biased && !SampleNumber::IsStoredPosition(in))
            st = err::DataCorrupted;
        else
            v = biased ? in.Bias() : in;
    }
    template <class T>
    void Num(T &v, const char *key, long long def, int since = 0)
    {
        unsigned long in = 0;
        if (Holds(since) && (st = s->Read(&in, key, (unsigned long)(uint32_t)def)) == 0)
            v = T(int32_t(uint32_t(in)));
    }
    void Byte(uint8_t &v, const char *key, int def)
    {
        unsigned char in = 0;
        if (st == 0 && (st = s->Read(&in, key, (unsigned char)def)) == 0)
            v = in;
    }
    void Mask(BaseChannelMask &m, const char *key, BaseChannelMask def, int since = 0)
    {
        if (Holds(since))
            st = s->Read(&m, key, def);
    }
    void Block(unsigned char *data, int length, const char *key, int since = 0)
    {
        if (!Holds(since))
            return;
        if (binary) {
            st = s->Read(data, length);
        } else {
            unsigned long first = 0;
            if ((st = s->Read(&first, key, 0ul)) == 0)
                for (int i = 0; i < 4; ++i)
                    data[i] = (unsigned char)(first >> (8 * i));
        }
    }
    // A byte count that only the binary form holds: that many bytes are
    // skipped ("InfoRecSize" skips "InfoRec").
    void Skip(const char *key)
    {
        if (st != 0 || !binary)
            return;
        unsigned long size = 0;
        if ((st = s->Read(&size, key, 0ul)) == 0 && size != 0) {
            std::string name(key);
            if (name.size() > 4)
                name.resize(name.size() - 4);
            st = s->SkipRead(size, name.c_str());
        }
    }
    void Fail(err::Code code)
    {
        if (st == 0)
            st = code;
    }

    bool Reading() const { return true; }
    bool Binary() const { return binary; }
    int Version() const { return version; }
    err::Code Status() const { return st; }

    FileStream *s;
    bool binary;
    int version;
    err::Code st = err::NoError;
};
