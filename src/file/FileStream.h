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
// Status results: 0 success, else a program-wide code (27 end of file,
// 5 data corrupted, 3 no memory, -1 a failed write or an unmounted volume).
//
// Saving (mode 1) writes a temporary file beside the target (the target's
// name with the extension ".TMP") and, when every write and the close
// succeeded, renames it over the target; a failed save leaves the old file
// as it was. A target that is itself a ".TMP" file is written directly.
//
// A stream belongs to the thread that made it; streams share no state, so
// several threads may read or write different files at once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

    virtual int Open();
    virtual int Close();
    virtual int ResetRecord() = 0;
    virtual int WriteHeader(const char *record) = 0;
    virtual int Write(unsigned long long value, const char *name) = 0;
    virtual int Write(unsigned long value, const char *name) = 0;
    virtual int Write(unsigned short value, const char *name) = 0;
    virtual int Write(unsigned char value, const char *name) = 0;
    virtual int Write(const char *value, const char *name) = 0;
    virtual int Write(const BaseChannelMask *value, const char *name) = 0;
    virtual int Write(const SampleNumber *value, const char *name) = 0;
    virtual int Write(const void *data, int length) = 0;
    virtual int SkipRead(unsigned long length, const char *name) = 0;
    virtual int ReadHeader(const char *record) = 0;
    virtual int Read(unsigned long long *out, const char *name, unsigned long long def,
                     int index = 0) = 0;
    virtual int Read(unsigned long *out, const char *name, unsigned long def, int index = 0) = 0;
    virtual int Read(unsigned short *out, const char *name, unsigned short def, int index = 0) = 0;
    virtual int Read(unsigned char *out, const char *name, unsigned char def, int index = 0) = 0;
    virtual int Read(char *out, int size, const char *name, const char *def, int index = 0) = 0;
    virtual int Read(BaseChannelMask *out, const char *name, BaseChannelMask def,
                     int index = 0) = 0;
    virtual int Read(SampleNumber *out, const char *name, SampleNumber def, int index = 0) = 0;
    virtual int Read(void *data, int length) = 0;
    virtual int DumpFile();

    int SeekToBeginning();
    int SeekToEnd();

    // Conveniences over the 32-bit forms (index 0); signed values are
    // stored as their unsigned 32 bits.
    int Write(int value, const char *name);
    int Read(int *out, const char *name, int def);
    int Read(unsigned int *out, const char *name, unsigned int def);
    int Read(long *out, const char *name, long def);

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
    // read-ahead block); `done` tells how many. 0, or the buffer's code.
    int RawRead(void *data, int length, int *done);
    // Writes all bytes at the stream's position: 0, the buffer's code, or
    // -1 for a short write. The bytes are gathered in a write-behind block
    // and reach the buffer in large writes (at the latest on Close), so a
    // failure can also show at a later call; it is noted either way and
    // the save is not committed.
    int RawWrite(const void *data, int length);
    // Hands the write-behind block to the buffer: 0 or the noted failure.
    int FlushWrites();
    // Moves the stream's position forward.
    int RawSkip(unsigned long length);
    // Reads one text line of at most size - 1 characters, ending after a
    // line feed: 0, 27 at the end of the file, or the buffer's code.
    int ReadTextLine(char *line, int size, int *length);
    // The same line as ReadTextLine, but pointing into the read-ahead block
    // when the whole line lies there (else copied into `spare`); *text
    // stays valid until the next read.
    int NextTextLine(char *spare, int size, const char **text, int *length);
    // Notes the first failure of a write, so that the save is not committed.
    int NoteWrite(int status)
    {
        if (status != 0 && writeStatus == 0)
            writeStatus = status;
        return status;
    }
    void DropReadAhead() { aheadLen = aheadPos = 0; }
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
    int SyncPosition();
    int Commit(int closeStatus);

    std::string openName;  // the file actually opened (the temporary one when saving)
    int writeStatus = 0;
    char ahead[4096];
    int aheadLen = 0;
    int aheadPos = 0;
    static constexpr int kBehindSize = 64 * 1024;
    std::vector<char> behind;  // bytes written, not yet handed to the buffer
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

    int Close() override;
    int ResetRecord() override;
    int WriteHeader(const char *record) override;
    int Write(unsigned long long value, const char *name) override;
    int Write(unsigned long value, const char *name) override;
    int Write(unsigned short value, const char *name) override;
    int Write(unsigned char value, const char *name) override;
    int Write(const char *value, const char *name) override;
    int Write(const BaseChannelMask *value, const char *name) override;
    int Write(const SampleNumber *value, const char *name) override;
    int Write(const void *data, int length) override;
    int SkipRead(unsigned long length, const char *name) override;
    int ReadHeader(const char *record) override;
    int Read(unsigned long long *out, const char *name, unsigned long long def,
             int index = 0) override;
    int Read(unsigned long *out, const char *name, unsigned long def, int index = 0) override;
    int Read(unsigned short *out, const char *name, unsigned short def, int index = 0) override;
    int Read(unsigned char *out, const char *name, unsigned char def, int index = 0) override;
    int Read(char *out, int size, const char *name, const char *def, int index = 0) override;
    int Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index = 0) override;
    int Read(SampleNumber *out, const char *name, SampleNumber def, int index = 0) override;
    int Read(void *data, int length) override;
    int DumpFile() override;

    // The number of fields held (the current record while reading).
    int FieldCount() const { return static_cast<int>(fields.size()); }

protected:
    int LineCount() const override { return lineCounter; }

private:
    int AddField(const char *name, const char *value);
    int AddField(const char *name, size_t nameLen, const char *value, size_t valueLen);
    void ClearFields()
    {
        fields.clear();
        fieldText.clear();
        nameLengths = 0;
        lookupIndex = -1;
    }
    const char *FieldName(size_t i) const { return fieldText.data() + fields[i].name; }
    const char *FieldValue(size_t i) const { return fieldText.data() + fields[i].value; }
    int WriteRecord();
    int WriteLine(const char *name, const char *value);
    int ReadRecord();
    // The index-th value of a field of the current record (zero-ended), or
    // null.
    const char *Lookup(const char *name, int index) const;
    // A hexadecimal field: true with the value, false when missing.
    bool ReadHex(const char *name, int index, unsigned long long *value) const;

    bool hasPending = false;
    std::string pendingRecord;
    int recordValid = 1;
    int lineCounter = 0;
    int recordLine = 0;
    // The fields of the record: offsets of each name and value (each ends
    // in a zero) in one text, so reading a record allocates next to nothing.
    struct Field {
        uint32_t name, nameLen, value, valueLen;
    };
    std::vector<Field> fields;
    std::string fieldText;
    uint32_t nameLengths = 0;  // bit n set: some field name has n characters
    // The last occurrence Lookup found: its name, index and field.
    mutable std::string lookupName;
    mutable int lookupIndex = -1;
    mutable size_t lookupField = 0;
};

class BinaryFileStream : public FileStream {
public:
    BinaryFileStream(FileVolume *volume, const char *name, unsigned long codeVersion, int mode);
    ~BinaryFileStream() override;

    using FileStream::Read;
    using FileStream::Write;

    int ResetRecord() override;
    int WriteHeader(const char *record) override;
    int Write(unsigned long long value, const char *name) override;
    int Write(unsigned long value, const char *name) override;
    int Write(unsigned short value, const char *name) override;
    int Write(unsigned char value, const char *name) override;
    int Write(const char *value, const char *name) override;
    int Write(const BaseChannelMask *value, const char *name) override;
    int Write(const SampleNumber *value, const char *name) override;
    int Write(const void *data, int length) override;
    int SkipRead(unsigned long length, const char *name) override;
    int ReadHeader(const char *record) override;
    int Read(unsigned long long *out, const char *name, unsigned long long def,
             int index = 0) override;
    int Read(unsigned long *out, const char *name, unsigned long def, int index = 0) override;
    int Read(unsigned short *out, const char *name, unsigned short def, int index = 0) override;
    int Read(unsigned char *out, const char *name, unsigned char def, int index = 0) override;
    int Read(char *out, int size, const char *name, const char *def, int index = 0) override;
    int Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index = 0) override;
    int Read(SampleNumber *out, const char *name, SampleNumber def, int index = 0) override;
    int Read(void *data, int length) override;

private:
    // Reads exactly `length` bytes: 0, 27 when the file ends first, or the
    // buffer's code.
    int ReadExact(void *data, int length);
};
