#include "file/FileStream.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "file/FileBuffer.h"
#include "rtx/ErrorCodes.h"
#include "file/FileVolume.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

namespace {

// The file written while saving `name`: the name with the extension ".TMP"
// (a ".TMP" name itself is written directly).
std::string TempName(const char *name)
{
    std::string n = name ? name : "";
    size_t sep = n.find_last_of("/\\");
    size_t start = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot < start)
        return n + ".TMP";
    if (strcasecmp(n.c_str() + dot + 1, "TMP") == 0)
        return n;
    return n.substr(0, dot) + ".TMP";
}

std::string LeafName(const std::string &path)
{
    size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Whether a sample position fits the 32-bit window, where only its low 32
// bits are stored.
constexpr long long kMostNegative = -0x2000000LL;
constexpr long long kMostPositive = 0xFDFFFFFFLL;

bool FitsWindow(long long v)
{
    return v >= kMostNegative && v <= kMostPositive;
}

// Widens a stored 32-bit position: above 0xFDFFFFFF it is negative.
long long Widen(unsigned long low)
{
    low &= 0xFFFFFFFFUL;
    if (low > static_cast<unsigned long>(kMostPositive))
        return static_cast<long long>(low) - 0x100000000LL;
    return static_cast<long long>(low);
}

void PutLE(unsigned char *out, unsigned long long v, int size)
{
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned long long GetLE(const unsigned char *in, int size)
{
    unsigned long long v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}

}  // namespace

// ---------------------------------------------------------------- FileStream

FileStream::FileStream(FileVolume *v, const char *name, unsigned long code, int m)
    : nameCopy(name ? name : ""), fileName(nameCopy.c_str()), mode(m), volume(v), codeVersion(code & 0xFFFFFFFFUL),
      fileVersion(code & 0xFFFFFFFFUL)
{
}

FileStream::~FileStream()
{
    // The owner closes the stream first; a buffer whose close failed is
    // still released here rather than lost.
    if (buffer) {
        buffer->Close();
        delete buffer;
    }
}

int FileStream::Open()
{
    if (buffer)
        return 0;
    if (!volume || !volume->IsMounted()) {
        RTXDebug::Printf("Volume not mounted");
        return -1;
    }
    writeStatus = 0;
    DropReadAhead();
    openName = mode == kWrite ? TempName(fileName) : std::string(fileName);
    int status = volume->FileOpen(&buffer, openName.c_str(), mode, false, false);
    if (status == 0) {
        if (mode == kWrite) {
            status = WriteHeader(kVersionRecord);
            if (status == 0)
                status = Write(static_cast<unsigned long>(codeVersion), kVersionField);
        } else {
            status = ReadHeader(kVersionRecord);
            if (status == 0) {
                unsigned long v = 0;
                status = Read(&v, kVersionField, 0UL, 0);
                fileVersion = v & 0xFFFFFFFFUL;
            }
        }
    }
    if (status != 0) {
        // Nothing of a failed open may replace the old file.
        NoteWrite(status);
        Close();
        return status;
    }
    if (mode == kRead && fileVersion != codeVersion) {
        if (dynamic_cast<TextFileStream *>(this)) {
            RTXDebug::Printf("%s: TEXT FORMAT DIFFERS DISK:%08lx CODE:%08lx", fileName, fileVersion,
                             codeVersion);
        } else if (fileVersion > ((codeVersion + 512) & 0xFFFFFFFFUL)) {
            RTXDebug::Printf("%s: CORRUPTED BINARY FORMAT! DISK:%08lx CODE:%08lx", fileName,
                             fileVersion, codeVersion);
            Close();
            return err::DataCorrupted;
        } else {
            RTXDebug::Printf("%s: DIFFERENT BINARY FORMATS DISK:%08lx CODE:%08lx", fileName,
                             fileVersion, codeVersion);
        }
    }
    return 0;
}

int FileStream::Close()
{
    if (!buffer)
        return 0;
    int status = volume->FileClose(buffer);
    if (status == err::NoVolume && !volume->IsMounted())
        return status;  // the buffer stays with the stream
    buffer = nullptr;
    DropReadAhead();
    return Commit(status);
}

int FileStream::Commit(int status)
{
    if (mode != kWrite || openName == fileName)
        return status;
    if (status != 0 || writeStatus != 0) {
        // An incomplete save: the old file stays as it was.
        volume->RemoveFile(openName.c_str());
        return status;
    }
    std::string leaf = LeafName(fileName);
    int rs = volume->RenameFile(openName.c_str(), leaf.c_str());
    if (rs == err::DuplicateFilename) {
        // The new file is complete on disk before the old one goes.
        volume->RemoveFile(fileName);
        rs = volume->RenameFile(openName.c_str(), leaf.c_str());
    }
    if (rs != 0)
        RTXDebug::Printf("%s: can't replace the file with %s (%d)", fileName, openName.c_str(), rs);
    return rs;
}

int FileStream::SeekToBeginning()
{
    if (!buffer)
        return err::FileReadError;
    DropReadAhead();
    return buffer->SeekToBeginning();
}

int FileStream::SeekToEnd()
{
    if (!buffer)
        return err::FileReadError;
    DropReadAhead();
    return buffer->SeekToEnd();
}

int FileStream::SyncPosition()
{
    if (aheadPos == aheadLen) {
        DropReadAhead();
        return 0;
    }
    long pos = buffer->CurPos() - (aheadLen - aheadPos);
    DropReadAhead();
    return buffer->Seek(static_cast<unsigned long>(pos < 0 ? 0 : pos));
}

int FileStream::RawRead(void *data, int length, int *done)
{
    *done = 0;
    if (!buffer)
        return err::FileReadError;
    char *out = static_cast<char *>(data);
    while (*done < length) {
        if (aheadPos == aheadLen) {
            // Large reads go straight to the buffer.
            if (length - *done >= static_cast<int>(sizeof ahead)) {
                int got = 0;
                int status = buffer->Read(out + *done, length - *done, &got);
                if (status != 0)
                    return status;
                *done += got;
                return 0;
            }
            int got = 0;
            aheadLen = aheadPos = 0;
            int status = buffer->Read(ahead, static_cast<int>(sizeof ahead), &got);
            if (status != 0)
                return status;
            if (got <= 0)
                return 0;
            aheadLen = got;
        }
        int n = aheadLen - aheadPos;
        if (n > length - *done)
            n = length - *done;
        memcpy(out + *done, ahead + aheadPos, static_cast<size_t>(n));
        aheadPos += n;
        *done += n;
    }
    return 0;
}

int FileStream::RawWrite(const void *data, int length)
{
    if (!buffer)
        return NoteWrite(err::FileWriteError);
    int status = SyncPosition();
    if (status != 0)
        return NoteWrite(status);
    int done = 0;
    status = buffer->Write(data, length, &done);
    if (status == 0 && done != length)
        status = -1;
    return NoteWrite(status);
}

int FileStream::RawSkip(unsigned long length)
{
    if (!buffer)
        return err::FileReadError;
    unsigned long inBlock = static_cast<unsigned long>(aheadLen - aheadPos);
    if (length <= inBlock) {
        aheadPos += static_cast<int>(length);
        return 0;
    }
    long pos = buffer->CurPos();
    DropReadAhead();
    return buffer->Seek(static_cast<unsigned long>(pos) + (length - inBlock));
}

int FileStream::ReadTextLine(char *line, int size, int *length)
{
    int n = 0;
    *length = 0;
    line[0] = 0;
    while (n < size - 1) {
        char c;
        int got = 0;
        int status = RawRead(&c, 1, &got);
        if (status != 0) {
            RTXDebug::Printf("%s(%d): ERR = %02xH, Can't read char", fileName, LineCount(), status & 0xFF);
            line[n] = 0;
            *length = n;
            return status;
        }
        if (got == 0)
            break;
        line[n++] = c;
        if (c == '\n')
            break;
    }
    line[n] = 0;
    *length = n;
    return n == 0 ? err::EndOfFile : 0;
}

int FileStream::DumpFile()
{
    if (!dynamic_cast<TextFileStream *>(this)) {
        RTXDebug::Printf("Currently does not work for non-TextFileStreams!\n");
        return 0;
    }
    int status = SeekToBeginning();
    if (status != 0) {
        RTXDebug::Printf("FileStream::DumpFile:Error with SeekToBeginning! %s\n", ErrorText(status));
        return status;
    }
    char piece[80];
    for (;;) {
        int n = 0;
        status = ReadTextLine(piece, sizeof piece, &n);
        if (status == err::EndOfFile)
            return 0;
        if (status != 0) {
            RTXDebug::Printf("FileStream::DumpFile:Error with ReadLine! %s\n", ErrorText(status));
            return status;
        }
        RTXDebug::Printf("%s", piece);
    }
}

int FileStream::Write(int value, const char *name)
{
    return Write(static_cast<unsigned long>(static_cast<uint32_t>(value)), name);
}

int FileStream::Read(int *out, const char *name, int def)
{
    unsigned long v = 0;
    int status = Read(&v, name, static_cast<unsigned long>(static_cast<uint32_t>(def)), 0);
    *out = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return status;
}

int FileStream::Read(unsigned int *out, const char *name, unsigned int def)
{
    unsigned long v = 0;
    int status = Read(&v, name, static_cast<unsigned long>(def), 0);
    *out = static_cast<unsigned int>(v);
    return status;
}

int FileStream::Read(long *out, const char *name, long def)
{
    unsigned long v = 0;
    int status = Read(&v, name, static_cast<unsigned long>(static_cast<uint32_t>(def)), 0);
    *out = static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return status;
}

// ------------------------------------------------------------ TextFileStream

TextFileStream::TextFileStream(FileVolume *v, const char *name, unsigned long code, int m)
    : FileStream(v, name, code, m)
{
}

TextFileStream::~TextFileStream() = default;

int TextFileStream::Close()
{
    if (!buffer)
        return 0;
    int status = 0;
    if (mode == kWrite || mode == kUpdate)
        status = NoteWrite(WriteRecord());
    int closeStatus = FileStream::Close();
    return status != 0 ? status : closeStatus;
}

int TextFileStream::ResetRecord()
{
    fields.clear();
    hasPending = false;
    pendingRecord.clear();
    recordValid = 1;
    return 0;
}

int TextFileStream::AddField(const char *name, const char *value)
{
    if (!name)
        name = "";
    if (!value)
        value = "";
    if (static_cast<int>(fields.size()) >= kMaxFields) {
        RTXDebug::Printf("TextFileStream::AddField(%s,%s): NO MORE FIELDS!", name, value);
        return 0;
    }
    try {
        fields.emplace_back(name, value);
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("TextFileStream::AddField(%s,%s): NULL STRING", name, value);
        return err::NoMemory;
    }
    return 0;
}

int TextFileStream::WriteLine(const char *name, const char *value)
{
    std::string line;
    if (name) {
        line = name;
        line += '=';
        line += value;
    }
    line += "\r\n";
    ++lineCounter;
    int status = RawWrite(line.data(), static_cast<int>(line.size()));
    if (status != 0) {
        RTXDebug::Printf("%s(%d): ERR = %02xH: Can't write char", fileName, lineCounter, status & 0xFF);
        return -1;
    }
    return 0;
}

int TextFileStream::WriteRecord()
{
    int status = 0;
    if (hasPending) {
        status = WriteLine(nullptr, nullptr);
        if (status == 0)
            status = WriteLine("BEGIN", pendingRecord.c_str());
        for (size_t i = 0; status == 0 && i < fields.size(); ++i)
            status = WriteLine(fields[i].first.c_str(), fields[i].second.c_str());
        if (status == 0)
            status = WriteLine("END", pendingRecord.c_str());
    }
    fields.clear();
    hasPending = false;
    pendingRecord.clear();
    return status;
}

int TextFileStream::WriteHeader(const char *record)
{
    int status = NoteWrite(WriteRecord());
    pendingRecord = record ? record : "";
    hasPending = true;
    return status;
}

int TextFileStream::Write(unsigned long long value, const char *name)
{
    char text[24];
    snprintf(text, sizeof text, "%016llx", value);
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(unsigned long value, const char *name)
{
    char text[16];
    snprintf(text, sizeof text, "%08lx", value & 0xFFFFFFFFUL);
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(unsigned short value, const char *name)
{
    char text[8];
    snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(unsigned char value, const char *name)
{
    char text[4];
    snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(const char *value, const char *name)
{
    return NoteWrite(AddField(name, value));
}

int TextFileStream::Write(const BaseChannelMask *value, const char *name)
{
    BaseChannelMask m = value ? *value : BaseChannelMask();
    int status = Write(m.Mask(0), name);
    if (status == 0)
        status = Write(m.Mask(1), (std::string(name ? name : "") + "High").c_str());
    return status;
}

int TextFileStream::Write(const SampleNumber *value, const char *name)
{
    long long v = value ? value->Sample() : 0;
    unsigned long long bits = static_cast<unsigned long long>(v);
    int status = Write(static_cast<unsigned long>(bits & 0xFFFFFFFFULL), name);
    if (status == 0 && !FitsWindow(v))
        status = Write(static_cast<unsigned long>(bits >> 32), (std::string(name ? name : "") + "High").c_str());
    return status;
}

int TextFileStream::Write(const void *, int) { return 0; }
int TextFileStream::SkipRead(unsigned long, const char *) { return 0; }
int TextFileStream::Read(void *, int) { return 0; }

int TextFileStream::ReadRecord()
{
    recordValid = 0;
    fields.clear();
    recordLine = lineCounter;
    bool inRecord = false;
    char line[kMaxLine + 1];
    for (;;) {
        int n = 0;
        int status = ReadTextLine(line, sizeof line, &n);
        if (status != 0) {
            // Nothing usable is held; the next header read tries again.
            fields.clear();
            recordValid = 1;
            return status;
        }
        ++lineCounter;
        // The name: the first run of characters outside " \t\r\n=".
        static const char kDelims[] = " \t\r\n=";
        const char *p = line;
        while (*p && strchr(kDelims, *p))
            ++p;
        const char *nameStart = p;
        while (*p && !strchr(kDelims, *p))
            ++p;
        size_t nameLen = static_cast<size_t>(p - nameStart);
        // The value: after the character that ended the name, up to CR or LF.
        if (*p)
            ++p;
        while (*p == '\r' || *p == '\n')
            ++p;
        const char *valueStart = p;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        size_t valueLen = static_cast<size_t>(p - valueStart);
        if (nameLen == 0 || valueLen == 0)
            continue;
        char name[kMaxName + 1];
        char value[kMaxValue + 1];
        if (nameLen > kMaxName)
            nameLen = kMaxName;
        if (valueLen > kMaxValue)
            valueLen = kMaxValue;
        memcpy(name, nameStart, nameLen);
        name[nameLen] = 0;
        memcpy(value, valueStart, valueLen);
        value[valueLen] = 0;
        if (!inRecord) {
            if (strcmp(name, "BEGIN") != 0)
                continue;
            inRecord = true;
        }
        status = AddField(name, value);
        if (status != 0)
            return status;
        if (strcmp(name, "END") == 0)
            return 0;
    }
}

int TextFileStream::ReadHeader(const char *record)
{
    std::string wanted = record ? record : "";
    if (wanted.size() > kMaxName)
        wanted.resize(kMaxName);
    for (;;) {
        if (recordValid) {
            int status = ReadRecord();
            if (status != 0)
                return status;
        }
        std::string found;
        if (!fields.empty() && fields[0].first == "BEGIN")
            found = fields[0].second;
        if (found.size() > kMaxName)
            found.resize(kMaxName);
        if (found == wanted) {
            recordValid = 1;
            return 0;
        }
        if (codeVersion >= fileVersion) {
            RTXDebug::Printf("%s(%d): %s found but %s expected.  Using defaults for %s", fileName,
                             recordLine, found.c_str(), wanted.c_str(), wanted.c_str());
            recordValid = 0;
            return 0;
        }
        RTXDebug::Printf("%s(%d): %s found but %s expected.  Ignoring %s", fileName, recordLine,
                         found.c_str(), wanted.c_str(), found.c_str());
        recordValid = 1;
    }
}

const std::string *TextFileStream::Lookup(const char *name, int index) const
{
    if (!recordValid || !name || index < 0)
        return nullptr;
    // Names are held cut to the reading limit; compare the same way.
    size_t len = strnlen(name, kMaxName + 1);
    if (len > kMaxName)
        len = kMaxName;
    for (const auto &f : fields) {
        if (f.first.size() == len && memcmp(f.first.data(), name, len) == 0) {
            if (index == 0)
                return &f.second;
            --index;
        }
    }
    return nullptr;
}

bool TextFileStream::ReadHex(const char *name, int index, unsigned long long *value) const
{
    const std::string *text = Lookup(name, index);
    if (!text)
        return false;
    *value = strtoull(text->c_str(), nullptr, 16);
    return true;
}

int TextFileStream::Read(unsigned long long *out, const char *name, unsigned long long def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? v : def;
    return 0;
}

int TextFileStream::Read(unsigned long *out, const char *name, unsigned long def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? static_cast<unsigned long>(v & 0xFFFFFFFFULL) : def;
    return 0;
}

int TextFileStream::Read(unsigned short *out, const char *name, unsigned short def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? static_cast<unsigned short>(v) : def;
    return 0;
}

int TextFileStream::Read(unsigned char *out, const char *name, unsigned char def, int index)
{
    unsigned long long v;
    *out = ReadHex(name, index, &v) ? static_cast<unsigned char>(v) : def;
    return 0;
}

int TextFileStream::Read(char *out, int size, const char *name, const char *def, int index)
{
    if (!out || size <= 0)
        return 0;
    const std::string *text = Lookup(name, index);
    const char *src = text ? text->c_str() : def ? def : "";
    size_t n = strnlen(src, static_cast<size_t>(size - 1));
    memcpy(out, src, n);
    out[n] = 0;
    return 0;
}

int TextFileStream::Read(BaseChannelMask *out, const char *name, BaseChannelMask def, int index)
{
    unsigned long w0 = 0, w1 = 0;
    int status = Read(&w0, name, def.Mask(0), index);
    if (status == 0)
        status = Read(&w1, (std::string(name ? name : "") + "High").c_str(), def.Mask(1), index);
    if (status == 0) {
        out->Mask(0, w0);
        out->Mask(1, w1);
    }
    return status;
}

int TextFileStream::Read(SampleNumber *out, const char *name, SampleNumber def, int index)
{
    unsigned long long low;
    if (!ReadHex(name, index, &low)) {
        // A missing field is the default, also one outside the 32-bit window.
        *out = def;
        return 0;
    }
    low &= 0xFFFFFFFFULL;
    unsigned long long high;
    if (ReadHex((std::string(name ? name : "") + "High").c_str(), index, &high))
        out->Sample(static_cast<long long>(((high & 0xFFFFFFFFULL) << 32) | low));
    else
        out->Sample(Widen(static_cast<unsigned long>(low)));
    return 0;
}

int TextFileStream::DumpFile() { return FileStream::DumpFile(); }

// ---------------------------------------------------------- BinaryFileStream

BinaryFileStream::BinaryFileStream(FileVolume *v, const char *name, unsigned long code, int m)
    : FileStream(v, name, code, m)
{
}

BinaryFileStream::~BinaryFileStream() = default;

int BinaryFileStream::ResetRecord() { return 0; }
int BinaryFileStream::WriteHeader(const char *) { return 0; }
int BinaryFileStream::ReadHeader(const char *) { return 0; }

int BinaryFileStream::Write(unsigned long long value, const char *)
{
    unsigned char b[8];
    PutLE(b, value, 8);
    return RawWrite(b, 8);
}

int BinaryFileStream::Write(unsigned long value, const char *)
{
    unsigned char b[4];
    PutLE(b, value, 4);
    return RawWrite(b, 4);
}

int BinaryFileStream::Write(unsigned short value, const char *)
{
    unsigned char b[2];
    PutLE(b, value, 2);
    return RawWrite(b, 2);
}

int BinaryFileStream::Write(unsigned char value, const char *)
{
    return RawWrite(&value, 1);
}

int BinaryFileStream::Write(const char *value, const char *)
{
    if (!value)
        value = "";
    size_t n = strlen(value);
    if (n > 0xFFFFFFFEUL)
        return NoteWrite(-1);
    unsigned char b[4];
    PutLE(b, n, 4);
    int status = RawWrite(b, 4);
    if (status == 0)
        status = RawWrite(value, static_cast<int>(n + 1));
    return status;
}

int BinaryFileStream::Write(const BaseChannelMask *value, const char *)
{
    BaseChannelMask m = value ? *value : BaseChannelMask();
    unsigned char b[8];
    PutLE(b, m.Mask(0), 4);
    PutLE(b + 4, m.Mask(1), 4);
    return RawWrite(b, 8);
}

int BinaryFileStream::Write(const SampleNumber *value, const char *)
{
    unsigned char b[8];
    PutLE(b, static_cast<unsigned long long>(value ? value->Sample() : 0), 8);
    return RawWrite(b, 8);
}

int BinaryFileStream::Write(const void *data, int length)
{
    if (length <= 0)
        return 0;
    return RawWrite(data, length);
}

int BinaryFileStream::SkipRead(unsigned long length, const char *name)
{
    RTXDebug::Printf("Skipping over '%s' [%08lx bytes]", name ? name : "", length);
    if (length == 0)
        return 0;
    return RawSkip(length);
}

int BinaryFileStream::ReadExact(void *data, int length)
{
    int done = 0;
    int status = RawRead(data, length, &done);
    if (status != 0)
        return status;
    return done == length ? 0 : err::EndOfFile;
}

int BinaryFileStream::Read(unsigned long long *out, const char *, unsigned long long, int)
{
    unsigned char b[8];
    int status = ReadExact(b, 8);
    if (status == 0)
        *out = GetLE(b, 8);
    return status;
}

int BinaryFileStream::Read(unsigned long *out, const char *, unsigned long, int)
{
    unsigned char b[4];
    int status = ReadExact(b, 4);
    if (status == 0)
        *out = static_cast<unsigned long>(GetLE(b, 4));
    return status;
}

int BinaryFileStream::Read(unsigned short *out, const char *, unsigned short, int)
{
    unsigned char b[2];
    int status = ReadExact(b, 2);
    if (status == 0)
        *out = static_cast<unsigned short>(GetLE(b, 2));
    return status;
}

int BinaryFileStream::Read(unsigned char *out, const char *, unsigned char, int)
{
    return ReadExact(out, 1);
}

int BinaryFileStream::Read(char *out, int size, const char *, const char *, int)
{
    unsigned char b[4];
    int status = ReadExact(b, 4);
    if (status != 0)
        return status;
    unsigned long long n = GetLE(b, 4);
    // The stored characters and their zero byte; what does not fit the
    // caller's buffer is skipped, never written past it.
    unsigned long long stored = n + 1;
    unsigned long long fits = size > 0 ? static_cast<unsigned long long>(size) - 1 : 0;
    unsigned long long take = n < fits ? n : fits;
    if (take > 0) {
        status = ReadExact(out, static_cast<int>(take));
        if (status != 0) {
            out[0] = 0;
            return status;
        }
    }
    if (size > 0)
        out[take] = 0;
    // Skip the rest, reading it so that a truncated file shows as such.
    unsigned long long rest = stored - take;
    char scratch[256];
    while (rest > 0) {
        int chunk = rest > sizeof scratch ? static_cast<int>(sizeof scratch) : static_cast<int>(rest);
        status = ReadExact(scratch, chunk);
        if (status != 0)
            return status;
        rest -= static_cast<unsigned long long>(chunk);
    }
    return 0;
}

int BinaryFileStream::Read(BaseChannelMask *out, const char *, BaseChannelMask, int)
{
    unsigned char b[8];
    int status = ReadExact(b, 8);
    if (status == 0) {
        out->Mask(0, static_cast<unsigned long>(GetLE(b, 4)));
        out->Mask(1, static_cast<unsigned long>(GetLE(b + 4, 4)));
    }
    return status;
}

int BinaryFileStream::Read(SampleNumber *out, const char *, SampleNumber, int)
{
    unsigned char b[8];
    if (sample64Flag) {
        int status = ReadExact(b, 8);
        if (status == 0)
            out->Sample(static_cast<long long>(GetLE(b, 8)));
        return status;
    }
    int status = ReadExact(b, 4);
    if (status == 0)
        out->Sample(Widen(static_cast<unsigned long>(GetLE(b, 4))));
    return status;
}

int BinaryFileStream::Read(void *data, int length)
{
    if (length <= 0)
        return 0;
    return ReadExact(data, length);
}
