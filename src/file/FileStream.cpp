#include "file/FileStream.h"

#include <strings.h>

#include <algorithm>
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

// Lower-case hexadecimal, zero-padded to `digits`, zero-ended ("%0*llx").
void FormatHex(char *out, unsigned long long v, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[i] = kDigits[v & 15];
    out[digits] = 0;
}

// strnlen for the short names of fields, without a library call.
inline size_t ShortLength(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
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
        FlushWrites();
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
    behind.clear();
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
    int flushed = FlushWrites();
    int status = volume->FileClose(buffer);
    if (status == err::NoVolume && !volume->IsMounted())
        return status;  // the buffer stays with the stream
    buffer = nullptr;
    DropReadAhead();
    return Commit(status != 0 ? status : flushed);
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
    if (int status = FlushWrites())
        return status;
    DropReadAhead();
    return buffer->SeekToBeginning();
}

int FileStream::SeekToEnd()
{
    if (!buffer)
        return err::FileReadError;
    if (int status = FlushWrites())
        return status;
    DropReadAhead();
    return buffer->SeekToEnd();
}

int FileStream::SyncPosition()
{
    if (aheadLen == 0)
        return 0;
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
    if (int status = FlushWrites())
        return status;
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
    if (writeStatus != 0)
        return writeStatus;  // an earlier flush failed: this save is lost
    if (length <= 0)
        return 0;
    const char *bytes = static_cast<const char *>(data);
    if (behind.capacity() == 0)
        behind.reserve(kBehindSize);
    behind.insert(behind.end(), bytes, bytes + length);
    return behind.size() >= size_t(kBehindSize) ? FlushWrites() : 0;
}

int FileStream::FlushWrites()
{
    if (behind.empty())
        return 0;
    if (!buffer)
        return NoteWrite(err::FileWriteError);
    int done = 0;
    int status = buffer->Write(behind.data(), static_cast<int>(behind.size()), &done);
    if (status == 0 && done != static_cast<int>(behind.size()))
        status = -1;
    behind.clear();
    return NoteWrite(status);
}

int FileStream::RawSkip(unsigned long length)
{
    if (!buffer)
        return err::FileReadError;
    if (int status = FlushWrites())
        return status;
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
    if (!buffer)
        return err::FileReadError;
    if (int status = FlushWrites())
        return status;
    // Whole runs of the read-ahead block up to the line feed at a time.
    while (n < size - 1) {
        if (aheadPos == aheadLen) {
            int got = 0;
            aheadLen = aheadPos = 0;
            int status = buffer->Read(ahead, static_cast<int>(sizeof ahead), &got);
            if (status != 0) {
                RTXDebug::Printf("%s(%d): ERR = %02xH, Can't read char", fileName, LineCount(), status & 0xFF);
                line[n] = 0;
                *length = n;
                return status;
            }
            if (got <= 0)
                break;
            aheadLen = got;
        }
        int room = std::min(aheadLen - aheadPos, size - 1 - n);
        const char *from = ahead + aheadPos;
        const void *lf = memchr(from, '\n', static_cast<size_t>(room));
        int take = lf ? static_cast<int>(static_cast<const char *>(lf) - from) + 1 : room;
        memcpy(line + n, from, static_cast<size_t>(take));
        aheadPos += take;
        n += take;
        if (lf)
            break;
    }
    line[n] = 0;
    *length = n;
    return n == 0 ? err::EndOfFile : 0;
}

int FileStream::NextTextLine(char *spare, int size, const char **text, int *length)
{
    // A whole line inside the read-ahead block is used where it lies.
    if (buffer && behind.empty() && aheadPos < aheadLen) {
        int room = std::min(aheadLen - aheadPos, size - 1);
        const char *from = ahead + aheadPos;
        if (const void *lf = memchr(from, '\n', static_cast<size_t>(room))) {
            int take = static_cast<int>(static_cast<const char *>(lf) - from) + 1;
            *text = from;
            *length = take;
            aheadPos += take;
            return 0;
        }
    }
    *text = spare;
    return ReadTextLine(spare, size, length);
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
    ClearFields();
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
    return AddField(name, strlen(name), value, strlen(value));
}

int TextFileStream::AddField(const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    if (static_cast<int>(fields.size()) >= kMaxFields) {
        RTXDebug::Printf("TextFileStream::AddField(%.*s,%.*s): NO MORE FIELDS!", int(nameLen), name, int(valueLen),
                         value);
        return 0;
    }
    try {
        Field f;
        f.name = static_cast<uint32_t>(fieldText.size());
        f.nameLen = static_cast<uint32_t>(nameLen);
        fieldText.append(name, nameLen);
        fieldText.push_back('\0');
        f.value = static_cast<uint32_t>(fieldText.size());
        f.valueLen = static_cast<uint32_t>(valueLen);
        fieldText.append(value, valueLen);
        fieldText.push_back('\0');
        fields.push_back(f);
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("TextFileStream::AddField(%.*s,%.*s): NULL STRING", int(nameLen), name, int(valueLen), value);
        return err::NoMemory;
    }
    if (nameLen < 32)
        nameLengths |= 1u << nameLen;
    return 0;
}

int TextFileStream::WriteLine(const char *name, const char *value)
{
    // "name=value" CR LF, built in place (a longer line on the heap).
    char small[256];
    std::string large;
    size_t nameLen = name ? strlen(name) : 0;
    size_t valueLen = name && value ? strlen(value) : 0;
    size_t total = name ? nameLen + 1 + valueLen + 2 : 2;
    char *line = small;
    if (total > sizeof small) {
        large.resize(total);
        line = large.data();
    }
    char *p = line;
    if (name) {
        memcpy(p, name, nameLen);
        p += nameLen;
        *p++ = '=';
        memcpy(p, value, valueLen);
        p += valueLen;
    }
    *p++ = '\r';
    *p++ = '\n';
    ++lineCounter;
    int status = RawWrite(line, static_cast<int>(p - line));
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
            status = WriteLine(FieldName(i), FieldValue(i));
        if (status == 0)
            status = WriteLine("END", pendingRecord.c_str());
    }
    ClearFields();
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
    FormatHex(text, value, 16);
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(unsigned long value, const char *name)
{
    char text[16];
    FormatHex(text, value & 0xFFFFFFFFUL, 8);
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(unsigned short value, const char *name)
{
    char text[8];
    FormatHex(text, value, 4);
    return NoteWrite(AddField(name, text));
}

int TextFileStream::Write(unsigned char value, const char *name)
{
    char text[4];
    FormatHex(text, value, 2);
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
    ClearFields();
    recordLine = lineCounter;
    bool inRecord = false;
    char spare[kMaxLine + 1];
    for (;;) {
        int n = 0;
        const char *line = nullptr;
        int status = NextTextLine(spare, sizeof spare, &line, &n);
        if (status != 0) {
            // Nothing usable is held; the next header read tries again.
            ClearFields();
            recordValid = 1;
            return status;
        }
        ++lineCounter;
        // A zero byte ends the line's text.
        const char *end = line + n;
        // The name: the first run of characters outside " \t\r\n=".
        auto delim = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '='; };
        const char *p = line;
        while (p < end && *p && delim(*p))
            ++p;
        const char *nameStart = p;
        while (p < end && *p && !delim(*p))
            ++p;
        size_t nameLen = static_cast<size_t>(p - nameStart);
        // The value: after the character that ended the name, up to CR or LF.
        if (p < end && *p)
            ++p;
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        const char *valueStart = p;
        while (p < end && *p && *p != '\r' && *p != '\n')
            ++p;
        size_t valueLen = static_cast<size_t>(p - valueStart);
        if (nameLen == 0 || valueLen == 0)
            continue;
        if (nameLen > kMaxName)
            nameLen = kMaxName;
        if (valueLen > kMaxValue)
            valueLen = kMaxValue;
        auto is = [&](const char *word, size_t len) { return nameLen == len && memcmp(nameStart, word, len) == 0; };
        if (!inRecord) {
            if (!is("BEGIN", 5))
                continue;
            inRecord = true;
        }
        status = AddField(nameStart, nameLen, valueStart, valueLen);
        if (status != 0)
            return status;
        if (is("END", 3))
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
        if (!fields.empty() && strcmp(FieldName(0), "BEGIN") == 0)
            found = FieldValue(0);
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

const char *TextFileStream::Lookup(const char *name, int index) const
{
    if (!recordValid || !name || index < 0)
        return nullptr;
    // Names are held cut to the reading limit; compare the same way.
    size_t len = ShortLength(name, kMaxName);
    if (len < 32 && !(nameLengths & (1u << len)))
        return nullptr;  // no name of that length at all
    // Readers ask for the occurrences of a name in turn (index 0, 1, 2,
    // ...): the next one is searched from where the last one was found.
    size_t from = 0;
    int wanted = index;
    if (index > 0 && index == lookupIndex + 1 && lookupName.size() == len &&
        memcmp(lookupName.data(), name, len) == 0) {
        from = lookupField + 1;
        wanted = 0;
    }
    for (size_t i = from; i < fields.size(); ++i) {
        const Field &f = fields[i];
        if (f.nameLen == len && memcmp(fieldText.data() + f.name, name, len) == 0) {
            if (wanted == 0) {
                if (from == 0)  // found by a full search: a new name to follow
                    lookupName.assign(name, len);
                lookupIndex = index;
                lookupField = i;
                return fieldText.data() + f.value;
            }
            --wanted;
        }
    }
    return nullptr;
}

bool TextFileStream::ReadHex(const char *name, int index, unsigned long long *value) const
{
    const char *text = Lookup(name, index);
    if (!text)
        return false;
    // Hexadecimal digits after optional blanks, as strtoull reads them
    // (an optional "0x" and sign included), saturating like it.
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool simple = p[0] != '+' && p[0] != '-' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    if (!simple) {
        *value = strtoull(text, nullptr, 16);
        return true;
    }
    unsigned long long v = 0;
    for (;; ++p) {
        unsigned d;
        if (*p >= '0' && *p <= '9')
            d = unsigned(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            d = unsigned(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            d = unsigned(*p - 'A' + 10);
        else
            break;
        if (v >> 60) {
            v = ~0ULL;  // out of range: strtoull gives the largest value
            continue;
        }
        v = (v << 4) | d;
    }
    *value = v;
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
    const char *text = Lookup(name, index);
    const char *src = text ? text : def ? def : "";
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
    char highName[kMaxName + 8];
    size_t len = name ? ShortLength(name, kMaxName) : 0;
    memcpy(highName, name ? name : "", len);
    memcpy(highName + len, "High", 5);
    if (ReadHex(highName, index, &high))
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
