// Record files: every persistent object of the system (songs, projects,
// system and preference records, macros, templates, catalogues) is saved and
// loaded through these streams. A record file is a sequence of named records,
// each a list of named fields, in a text form (TextFileStream) and a binary
// form (BinaryFileStream) that carry the same fields in the same order.
//
// Text form: every line ends in CR LF; a record is an empty line,
// "BEGIN=<record>", one "<field>=<value>" line per field and "END=<record>".
// Numbers are lower-case zero-padded hexadecimal. The first record of every
// file is "VersionRecord" with the field "VersionNumber".
//
// Binary form: the field values alone, in call order, little-endian; texts
// as a 32-bit length, the characters and a zero byte.
//
// Status results: err::NoError, else a program-wide code (err::EndOfFile,
// err::DataCorrupted, err::NoMemory, err::Failed for a failed write or an
// unmounted volume).
//
// Saving (mode 1) writes a temporary file beside the target (the target's
// name with the extension ".TMP") and, when every write and the close
// succeeded, renames it over the target; a failed save leaves the old file
// as it was. A target that is itself a ".TMP" file is written directly.
// Close returns the first failure of any write of the stream (err::DiskFull
// from a full disk, ...), also one that an earlier call already reported.
//
// A stream belongs to the thread that made it; streams share no state, so
// several threads may read or write different files at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtx/ErrorCodes.h"

class FileVolume;
class FileBuffer;
class BaseChannelMask;
class SampleNumber;

class FileStream {
public:
    // Open modes.
    static constexpr int kRead = 0;
    static constexpr int kWrite = 1;
    static constexpr int kUpdate = 2;

    FileStream(FileVolume *volume, const char *name, unsigned long codeVersion, int mode);
    virtual ~FileStream();
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    virtual err::Code Open();
    virtual err::Code Close();
    virtual err::Code ResetRecord() = 0;
    virtual err::Code WriteHeader(const char *record) = 0;
    virtual err::Code Write(unsigned long long value, const char *name) = 0;
    virtual err::Code Write(unsigned long value, const char *name) = 0;
    virtual err::Code Write(unsigned short value, const char *name) = 0;
    virtual err::Code Write(unsigned char value, const char *name) = 0;
    virtual err::Code Write(const char *value, const char *name) = 0;
    virtual err::Code Write(const BaseChannelMask *value, const char *name) = 0;
    virtual err::Code Write(const SampleNumber *value, const char *name) = 0;
    virtual err::Code Write(const void *data, int length) = 0;
    virtual err::Code SkipRead(unsigned long length, const char *name) = 0;
    virtual err::Code ReadHeader(const char *record) = 0;
    virtual err::Code Read(unsigned long long *out, const char *name, unsigned long long def, int index = 0) = 0;
    virtual err::Code Read(unsigned long *out, const char *name, unsigned long def, int index = 0) = 0;
    virtual err::Code Read(unsigned short *out, const char *name, unsigned short def, int index = 0) = 0;
    virtual err::Code Read(unsigned char *out, const char *name, unsigned char def, int index = 0) = 0;
    virtual err::Code Read(char *out, int size, const char *name, const char *def, int index = 0) = 0;
    virtual err::Code Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index = 0) = 0;
    virtual err::Code Read(SampleNumber *out, const char *name, SampleNumber def, int index = 0) = 0;
    virtual err::Code Read(void *data, int length) = 0;
    virtual err::Code DumpFile();

    // Marks a save as failed for a reason outside the stream (a record
    // that could not be built): Close then removes the temporary file and
    // the old file stays as it was. Returns `status`.
    err::Code FailSave(err::Code status) { return NoteWrite(status); }

    err::Code SeekToBeginning();
    err::Code SeekToEnd();

    // Conveniences over the 32-bit forms (index 0); signed values are
    // stored as their unsigned 32 bits.
    err::Code Write(int value, const char *name);
    err::Code Read(int *out, const char *name, int def);
    err::Code Read(unsigned int *out, const char *name, unsigned int def);
    err::Code Read(long *out, const char *name, long def);

    unsigned long FileVersion() const { return fileVersion; }
    unsigned long CodeVersion() const { return codeVersion; }
    int Sample64Flag() const { return sample64Flag; }
    void Sample64Flag(int flag) { sample64Flag = flag; }
    const char *FileName() const { return fileName; }
    int Mode() const { return mode; }
    bool IsOpen() const { return buffer != nullptr; }

    // The version record.
    static constexpr const char *kVersionRecord = "VersionRecord";
    static constexpr const char *kVersionField = "VersionNumber";

protected:
    // Reads up to `length` bytes at the stream's position (served from a
    // read-ahead block); `done` tells how many. err::NoError, or the
    // buffer's code.
    err::Code RawRead(void *data, int length, int *done);
    // Writes all bytes at the stream's position: err::NoError, the buffer's
    // code, or err::Failed for a short write. The bytes are gathered in a write-behind block
    // and reach the buffer in large writes (at the latest on Close), so a
    // failure can also show at a later call; it is noted either way and
    // the save is not committed.
    err::Code RawWrite(const void *data, int length)
    {
        // The usual step: room in the block and nothing else to settle.
        if (length > 0 && size_t(length) <= behindCap - behindLen && aheadLen == 0 && writeStatus == 0 && buffer) {
            std::memcpy(behind.get() + behindLen, data, size_t(length));
            behindLen += size_t(length);
            return behindLen >= size_t(kBehindLimit) ? FlushWrites() : err::NoError;
        }
        return RawWriteSlow(data, length);
    }
    // Hands the write-behind block to the buffer: err::NoError or the
    // noted failure.
    err::Code FlushWrites();
    // Moves the stream's position forward.
    err::Code RawSkip(unsigned long length);
    // Reads one text line of at most size - 1 characters, ending after a
    // line feed: err::NoError, err::EndOfFile at the end of the file, or
    // the buffer's code.
    err::Code ReadTextLine(char *line, int size, int *length);
    // The same line as ReadTextLine, but pointing into the read-ahead block
    // when the whole line lies there (else copied into `spare`); *text
    // stays valid until the next read.
    err::Code NextTextLine(char *spare, int size, const char **text, int *length);
    // The text at the stream's position inside the read-ahead block (with
    // kLinePad bytes readable past it), or null when the block is used up
    // or writes are pending; SkipAhead moves past `n` bytes of it.
    const char *AheadText() const { return aheadPos < aheadLen && behindLen == 0 ? ahead.get() + aheadPos : nullptr; }
    void SkipAhead(int n) { aheadPos += n; }
    // Notes the first failure of a write, so that the save is not committed.
    err::Code NoteWrite(err::Code status)
    {
        if (status != err::NoError && writeStatus == err::NoError)
            writeStatus = status;
        return status;
    }
    void DropReadAhead() { aheadLen = aheadPos = 0; }
    // Bytes that may be read (not used) past the start of a line that
    // NextTextLine hands out (or the read-ahead block's position), so that
    // a line is split and copied 16 bytes at a time and its name read a
    // word at a time: the read-ahead block has them (zeros past its data),
    // a caller's spare line must too.
    static constexpr int kLinePad = 64;
    // Refills the read-ahead block from the buffer (empty at the end of the
    // file): err::NoError, the buffer's code, or err::NoMemory when the
    // block can't be had.
    err::Code FillAhead();
    // The line counter of a text stream, for messages.
    virtual int LineCount() const { return 0; }

    // A copy of the caller's name, so its text need not outlive the call.
    std::string nameCopy;
    const char *fileName;
    int mode;
    FileBuffer *buffer = nullptr;
    FileVolume *volume;
    unsigned long codeVersion;
    unsigned long fileVersion;
    int sample64Flag = 0;

private:
    // Puts the buffer's position back where the stream stands.
    err::Code SyncPosition();
    err::Code Commit(err::Code closeStatus);

    std::string openName;  // the file actually opened (the temporary one when saving)
    err::Code writeStatus = err::NoError;
    // The read-ahead block, made on the first read: large enough that a
    // record file of a usual size comes in one or two reads.
    static constexpr int kAheadSize = 64 * 1024;
    // Reads of at least this size bypass the block.
    static constexpr int kDirectRead = 4096;
    std::unique_ptr<char[]> ahead;
    int aheadLen = 0;
    int aheadPos = 0;
    // The write-behind block: room for a usual record file from the start,
    // handed to the buffer once it holds kBehindLimit bytes, so a save of
    // up to that size reaches the file in one write.
    static constexpr int kBehindSize = 128 * 1024;
    static constexpr int kBehindLimit = 1024 * 1024;
    std::unique_ptr<char[]> behind;  // bytes written, not yet handed to the buffer
    size_t behindLen = 0;
    size_t behindCap = 0;
    // RawWrite's other cases: a block to make or grow, a read-ahead to
    // give back, a noted failure.
    err::Code RawWriteSlow(const void *data, int length);
};

class TextFileStream : public FileStream {
public:
    TextFileStream(FileVolume *volume, const char *name, unsigned long codeVersion, int mode);
    ~TextFileStream() override;

    using FileStream::Read;
    using FileStream::Write;

    // Reading limits.
    static constexpr int kMaxLine = 99;
    static constexpr int kMaxName = 29;
    static constexpr int kMaxValue = 79;
    static constexpr int kMaxFields = 999;

    err::Code Close() override;
    err::Code ResetRecord() override;
    err::Code WriteHeader(const char *record) override;
    err::Code Write(unsigned long long value, const char *name) override;
    err::Code Write(unsigned long value, const char *name) override;
    err::Code Write(unsigned short value, const char *name) override;
    err::Code Write(unsigned char value, const char *name) override;
    err::Code Write(const char *value, const char *name) override;
    err::Code Write(const BaseChannelMask *value, const char *name) override;
    err::Code Write(const SampleNumber *value, const char *name) override;
    err::Code Write(const void *data, int length) override;
    err::Code SkipRead(unsigned long length, const char *name) override;
    err::Code ReadHeader(const char *record) override;
    err::Code Read(unsigned long long *out, const char *name, unsigned long long def, int index = 0) override;
    err::Code Read(unsigned long *out, const char *name, unsigned long def, int index = 0) override;
    err::Code Read(unsigned short *out, const char *name, unsigned short def, int index = 0) override;
    err::Code Read(unsigned char *out, const char *name, unsigned char def, int index = 0) override;
    err::Code Read(char *out, int size, const char *name, const char *def, int index = 0) override;
    err::Code Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index = 0) override;
    err::Code Read(SampleNumber *out, const char *name, SampleNumber def, int index = 0) override;
    err::Code Read(void *data, int length) override;
    err::Code DumpFile() override;

    // The number of fields held (the current record while reading).
    int FieldCount() const { return static_cast<int>(fieldCount); }

protected:
    int LineCount() const override { return lineCounter; }

private:
    // A field name as compared: its characters cut to the reading limit as
    // four words (character i in bits 8 * (i % 8) of word i / 8, the rest
    // zero), that length and a hash of the name.
    struct Key {
        uint64_t words[4];
        uint32_t len;
        uint32_t hash;
        char At(uint32_t i) const { return static_cast<char>(words[i / 8] >> (8 * (i % 8))); }
    };
    // The fields of the record: offsets of each name and value (each ends
    // in a zero) in one text, so reading a record allocates next to nothing.
    // A field read from the file also has the hash of its name (as a Key
    // holds it) and `ordinal`, how many fields of its name came before it
    // (kNoField while that is not known yet). The name table, made on the
    // first lookup that needs it, chains the fields of each name: `first`
    // is the name's first occurrence, `next` the following one (kNoField at
    // the last); the first occurrence keeps the last one and its slot in
    // the table.
    struct Field {
        uint32_t name, nameLen, value, valueLen;
        uint32_t hash;
        uint16_t ordinal, first, next, last, slot;
    };
    static constexpr uint16_t kNoField = 0xFFFF;
    // The name table: a power of two over twice the most fields a record
    // holds, so that a probe always meets an empty slot. A name's slot is
    // the top bits of its hash.
    static constexpr unsigned kSlotBits = 11;
    static constexpr size_t kSlots = size_t(1) << kSlotBits;
    static_assert(kSlots >= 2 * kMaxFields && kMaxFields < kNoField);

    static Key MakeKey(const char *name);
    static uint32_t NameHash(const uint64_t words[4], uint32_t len);
    // Whether a field read from the file has the name of a key, or of
    // another such field.
    bool SameName(const Field &f, const Key &key) const
    {
        return f.hash == key.hash && f.nameLen == key.len && HeldNameIs(FieldName(f), key.words, key.len);
    }
    bool SameName(const Field &f, const Field &other) const
    {
        if (f.hash != other.hash || f.nameLen != other.nameLen)
            return false;
        uint64_t words[4];
        NameWords(FieldName(other), other.nameLen, words);
        return HeldNameIs(FieldName(f), words, f.nameLen);
    }
    // Compares a held name a word at a time (the field text has kTextPad
    // bytes past its end).
    static bool HeldNameIs(const char *held, const uint64_t words[4], uint32_t len);
    // A held name as words (32 bytes at `held` are read).
    static void NameWords(const char *held, uint32_t len, uint64_t words[4]);
    err::Code AddField(const char *name, const char *value);
    err::Code AddField(const char *name, size_t nameLen, const char *value, size_t valueLen);
    // A field of a record being saved: its line goes on the record's text.
    err::Code AddLine(const char *name, size_t nameLen, const char *value, size_t valueLen);
    // WriteRecord's two forms: a save writes the lines built as the fields
    // came; an update writes the held fields.
    err::Code WriteLines();
    err::Code WriteHeldFields();
    // A field of `digits` lower-case hex digits; while saving, its line
    // is formatted straight into the record's text.
    err::Code AddHex(const char *name, unsigned long long value, int digits);
    // AddHex's other cases: a record text to grow, a field held for an
    // update or a read, the field limit.
    [[gnu::noinline]] err::Code AddHexField(const char *name, unsigned long long value, int digits);
    // The "High" field of a position outside the 32-bit window.
    [[gnu::noinline]] err::Code WriteHighPart(const char *name, unsigned long high);
    // The field array (room for kMaxFields), made on the first field:
    // false when memory ran out.
    bool HaveFields();
    // Puts the fields not yet in the name table into it.
    bool BuildTable();
    void IndexField(uint16_t self);
    bool FieldLimitReached(const char *name, size_t nameLen, const char *value, size_t valueLen);
    err::Code NoFieldMemory(const char *name, size_t nameLen, const char *value, size_t valueLen);
    // Bytes of the field text that may be read (not used) past its end.
    static constexpr size_t kTextPad = 64;
    // Room for `n` more characters of field text, or null when memory ran
    // out (GrowText makes it); kTextPad bytes past them may be written.
    char *TextRoom(size_t n)
    {
        if (fieldText.size() - textUsed < n + kTextPad && !GrowText(n + kTextPad))
            return nullptr;
        char *room = fieldText.data() + textUsed;
        textUsed += n;
        return room;
    }
    bool GrowText(size_t n);
    void ClearFields();
    const char *FieldName(size_t i) const { return fieldText.data() + fields[i].name; }
    const char *FieldValue(size_t i) const { return fieldText.data() + fields[i].value; }
    const char *FieldName(const Field &f) const { return fieldText.data() + f.name; }
    err::Code WriteRecord();
    err::Code ReadRecord();
    // ReadRecord's steps (in FileStream.cpp): the lines read and split, and
    // the record built from them.
    struct LineSource;
    struct RecordScan;
    // The index-th field of a name in the current record, or null; the
    // last form also gives the length of the name as looked up.
    const Field *Find(const Key &key, int index);
    const Field *FindIndexed(const Key &key, int index);
    const Field *FindByScan(const Key &key, int index) const;
    const Field *Find(const char *name, int index, uint32_t *length);
    const Field *FindByKey(const char *name, int index, uint32_t *length);
    // The field after the last one found when it is the index-th of the
    // name (readers mostly ask for the fields in the order they were
    // written), else null: the quick form of Find.
    const Field *NextField(const char *name, int index);
    // The rest of reading a position: `f` the field NextField found, if any.
    err::Code ReadPosition(SampleNumber *out, const char *name, SampleNumber def, int index, const Field *f);
    // A position of the low part `low` (read from the field `name` of
    // `len` characters) with the high part of the name with "High" added,
    // or widened when there is none.
    long long WithHighPart(const char *name, uint32_t len, int index, unsigned long long low);
    // A hexadecimal field: true with the value, false when missing.
    bool ReadHex(const char *name, int index, unsigned long long *value);

    bool hasPending = false;
    std::string pendingRecord;
    // The lines of a record being written (while saving: the empty line,
    // "BEGIN=" and the field lines so far), in a block that keeps its room
    // from one record to the next, so a save allocates it about once.
    struct RecordText {
        std::unique_ptr<char[]> bytes;
        size_t len = 0;
        size_t cap = 0;
        // Room for `n` more bytes at the end, or null when memory ran out
        // (nothing is added then).
        char *Room(size_t n)
        {
            if (cap - len < n && !Grow(n))
                return nullptr;
            char *room = bytes.get() + len;
            len += n;
            return room;
        }
        bool Append(const char *text, size_t n);
        bool Grow(size_t n);
    };
    RecordText recordText;
    int recordValid = 1;
    int lineCounter = 0;
    int recordLine = 0;
    std::unique_ptr<Field[]> fields;
    size_t fieldCount = 0;
    std::vector<char> fieldText;
    size_t textUsed = 0;
    uint32_t nameLengths = 0;  // bit n set: some field name has n characters
    uint64_t nameHashes = 0;   // bit n set: some field name's hash has n in its top six bits
    // How many of the fields (from the first) were read from the file (with
    // their names as keys): lookups use keys only when that is all of them.
    size_t keyedCount = 0;
    size_t tableCount = 0;              // how many of those are in the name table
    std::unique_ptr<uint16_t[]> slots;  // field + 1 of each name's first occurrence, 0 empty
    // The field after the last one found: readers mostly ask for the
    // fields in the order they were written, so it is tried first.
    size_t cursor = 0;
    size_t lastFound = 0;
};

class BinaryFileStream : public FileStream {
public:
    BinaryFileStream(FileVolume *volume, const char *name, unsigned long codeVersion, int mode);
    ~BinaryFileStream() override;

    using FileStream::Read;
    using FileStream::Write;

    err::Code ResetRecord() override;
    err::Code WriteHeader(const char *record) override;
    err::Code Write(unsigned long long value, const char *name) override;
    err::Code Write(unsigned long value, const char *name) override;
    err::Code Write(unsigned short value, const char *name) override;
    err::Code Write(unsigned char value, const char *name) override;
    err::Code Write(const char *value, const char *name) override;
    err::Code Write(const BaseChannelMask *value, const char *name) override;
    err::Code Write(const SampleNumber *value, const char *name) override;
    err::Code Write(const void *data, int length) override;
    err::Code SkipRead(unsigned long length, const char *name) override;
    err::Code ReadHeader(const char *record) override;
    err::Code Read(unsigned long long *out, const char *name, unsigned long long def, int index = 0) override;
    err::Code Read(unsigned long *out, const char *name, unsigned long def, int index = 0) override;
    err::Code Read(unsigned short *out, const char *name, unsigned short def, int index = 0) override;
    err::Code Read(unsigned char *out, const char *name, unsigned char def, int index = 0) override;
    err::Code Read(char *out, int size, const char *name, const char *def, int index = 0) override;
    err::Code Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index = 0) override;
    err::Code Read(SampleNumber *out, const char *name, SampleNumber def, int index = 0) override;
    err::Code Read(void *data, int length) override;

private:
    // Reads exactly `length` bytes: err::NoError, err::EndOfFile when the
    // file ends first, or the buffer's code.
    err::Code ReadExact(void *data, int length);
};
