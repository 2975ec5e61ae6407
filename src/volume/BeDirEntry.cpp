/*
 * Reads and writes host files through POSIX descriptors and offers the same operations over a read
 * cache and over a plain memory buffer. Typed values, strings and lines are built on the virtual
 * Read, Write, Seek, ReadValue and WriteValues, so a derived class changes their behaviour by
 * overriding just those. An open by recorder path is resolved by HostPath and finished by
 * OpenHost; the two opens that take a host path skip that resolution. The entry carries its
 * descriptor, position and end-of-file flag from call to call, so host reads, writes and seeks
 * need a successful open first and throw without one. Failures are raised as exceptions that carry
 * the stored path.
 */
#include "volume/BeDirEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXException.h"

namespace {

// The extended attribute that holds a file's type text.
constexpr const char *kTypeAttribute = "user.mime_type";

// The low three bits choose the access, and a value other than 1 or 2 opens for reading. For
// example 0x302 (create, keep contents, read-write) gives O_RDWR and O_CREAT without O_TRUNC.
int OpenFlags(unsigned short mode)
{
    int flags;
    switch (mode & 7) {
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: flags = O_RDONLY; break;
    }
    if (mode & kOpenCreate)
        flags |= O_CREAT | O_TRUNC;
    // Must come after the create step, which sets O_TRUNC for this step to take away again.
    if (mode & kOpenKeepContents)
        flags &= ~O_TRUNC;
    // O_EXCL has a defined meaning only together with O_CREAT, so the bit is ignored when nothing
    // is to be created.
    if ((mode & kOpenFailIfExists) && (flags & O_CREAT))
        flags |= O_EXCL;
    return flags | O_CLOEXEC;
}

// The host path of an entry. An absolute path passes the home's one check
// (platform::ConfineToHome): one that leaves the unit's home, through ".."
// or a link, is refused and nothing is touched.
std::string HostPath(const char *path, platform::LastLink last = platform::LastLink::Follow)
{
    std::string p = path ? path : "";
    // Relative and empty paths are left to MapPath; the confinement check here is made for
    // absolute ones.
    if (p.empty() || p[0] != '/')
        return platform::MapPath(p);
    std::string host;
    if (platform::ConfineToHome(p, last, &host) == platform::Confined::Outside)
        throw RTXFileException(ConvertOSError(B_PERMISSION_DENIED), p);
    return host;
}

// A text of n bytes.
ZString Text(const char *bytes, size_t n)
{
    ZString z;
    char *b = z.GetBuffer(static_cast<long>(n));
    if (n)
        memcpy(b, bytes, n);
    b[n] = 0;
    z.ReleaseBuffer(-1);
    return z;
}

// Bytes of an unsigned value in a given order.
void PutLE(unsigned char *out, unsigned long v, int size)
{
    // Lowest byte first: 0x1234 in two bytes becomes 34 12. Bits above the given size are dropped.
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutBE(unsigned char *out, unsigned long v, int size)
{
    // Highest byte first: 0x1234 in two bytes becomes 12 34.
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * (size - 1 - i)));
}
unsigned long GetLE(const unsigned char *in, int size)
{
    unsigned long v = 0;
    // Runs from the last byte down, because the last one is the most significant and has to be
    // shifted furthest.
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}
unsigned long GetBE(const unsigned char *in, int size)
{
    unsigned long v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | in[i];
    return v;
}

}  // namespace

// ---------------------------------------------------------------- BeDirEntry

BeDirEntry::BeDirEntry() = default;

// During construction the call reaches BeDirEntry's own Open even when a derived object is being
// built. If it throws, the destructor does not run, so the open path must close its descriptor
// itself before throwing.
BeDirEntry::BeDirEntry(ZString p, unsigned short mode) { Open(p, mode); }

// The qualified call says what would happen anyway: the derived part is already gone here, so a
// derived class has to release its own resources in its own destructor.
BeDirEntry::~BeDirEntry() { BeDirEntry::Close(); }

void BeDirEntry::Throw(int status) const { throw RTXFileException(ConvertOSError(status), std::string(path)); }

void BeDirEntry::ThrowCode(long code) const { throw RTXFileException(code, std::string(path)); }

// Reopens the stored path, which SetFilePath may have changed since the last open.
void BeDirEntry::Open(unsigned short mode) { Open(ZString(path), mode); }

void BeDirEntry::Open(ZString p, unsigned short mode)
{
    // Close is virtual, so a cached entry also drops its block here and cannot serve bytes of the
    // previous file.
    if (openFlag)
        Close();
    // Stored before the path is resolved, so that an exception from the open names the new path.
    // After a failed open the entry is closed but keeps this path.
    path = p;
    eofFlag = false;
    OpenHost(HostPath(path), mode);
}

void BeDirEntry::OpenConfined(ZString hostPath, unsigned short mode)
{
    if (openFlag)
        Close();
    path = hostPath;
    eofFlag = false;
    OpenHost(std::string(path), mode);
}

// The path and the end-of-file flag are replaced only on success. A failure closes the previous
// file but leaves its path stored.
bool BeDirEntry::OpenWithoutLinks(ZString hostPath, unsigned short mode)
{
    if (openFlag)
        Close();
    const int flags = OpenFlags(mode);
    int f = platform::OpenWithoutLinks(std::string(hostPath), flags, 0644);
    if (f < 0)
        return false;
    // A folder opened for reading is no file: the open by path says so.
    struct stat sb;
    if ((flags & O_ACCMODE) == O_RDONLY && (fstat(f, &sb) != 0 || S_ISDIR(sb.st_mode))) {
        ::close(f);
        return false;
    }
    path = hostPath;
    eofFlag = false;
    fd = f;
    openFlag = true;
    return true;
}

void BeDirEntry::OpenHost(const std::string &host, unsigned short mode)
{
    const int flags = OpenFlags(mode);
    // The mode 0644 matters only when the file is created, and the process umask still applies to
    // it.
    int f = ::open(host.c_str(), flags, 0644);
    if (f < 0) {
        // A folder opened for writing fails here (EISDIR).
        status_t st = platform::StatusFromErrno(errno);
        // A bad-value status from the open is reported to callers as a missing entry.
        if (st == B_BAD_VALUE)
            st = B_ENTRY_NOT_FOUND;
        Throw(st);
    }
    // A folder opens for reading: it is no file.
    struct stat sb;
    // Opening a folder read-only succeeds on the host, so it has to be detected afterwards. The
    // descriptor is not yet stored in the entry, which is why it is closed here before the throw.
    if ((flags & O_ACCMODE) == O_RDONLY && (fstat(f, &sb) != 0 || S_ISDIR(sb.st_mode))) {
        ::close(f);
        Throw(B_IS_A_DIRECTORY);
    }
    fd = f;
    openFlag = true;
}

// May be called repeatedly: the descriptor is reset to -1, so a second call closes nothing.
void BeDirEntry::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    openFlag = false;
}

bool BeDirEntry::IsOpen() const { return openFlag; }

// Makes one successful host read, so it may return fewer bytes than asked. The end is flagged only
// by a read that yields nothing: with 10 bytes left, a request for 16 returns 10 with the flag
// clear, and the next one returns 0 and sets it.
long BeDirEntry::Read(void *buffer, long count)
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    if (count <= 0) {
        eofFlag = false;
        return 0;
    }
    ssize_t got;
    // A signal can interrupt the call before any byte is read; that is no failure, and the read is
    // repeated.
    do {
        got = ::read(fd, buffer, static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        Throw(platform::StatusFromErrno(errno));
    eofFlag = got == 0;
    return static_cast<long>(got);
}

// Returns only when all bytes are written, since the host may accept part of a request. A failure
// after a partial write throws, with the earlier bytes already in the file.
long BeDirEntry::Write(const void *buffer, long count)
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    const char *p = static_cast<const char *>(buffer);
    long done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw(platform::StatusFromErrno(errno));
        // No progress without an error would make this loop endless, so it is reported as a full
        // device.
        if (n == 0)
            Throw(B_DEVICE_FULL);
        done += n;
    }
    return done;
}

long BeDirEntry::WriteAt(long position, const void *buffer, long count)
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    if (position < 0)
        Throw(B_BAD_VALUE);
    const char *p = static_cast<const char *>(buffer);
    long done = 0;
    while (done < count) {
        // pwrite takes its own offset and leaves the descriptor's position alone, so sequential
        // reads and writes carry on where they were.
        ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw(platform::StatusFromErrno(errno));
        if (n == 0)
            Throw(B_DEVICE_FULL);
        done += n;
    }
    return done;
}

// The buffer needs room for count + 1 bytes, because the terminating zero is stored after the
// bytes read. A count of zero or less stores just the terminator.
long BeDirEntry::ReadString(char *buffer, long count)
{
    long got = count > 0 ? Read(buffer, count) : 0;
    buffer[got] = 0;
    return got;
}

ZString BeDirEntry::ReadString()
{
    // The prefix is a little-endian 16-bit byte count. At the end of the file it reads as 0, so a
    // missing string and an empty one both come back empty.
    unsigned short n = Read_L_UINT16();
    if (n == 0)
        return ZString();
    std::string text(n, '\0');
    long got = Read(text.data(), n);
    // Uses the count really read, so a file that ends inside the text gives a shorter string
    // without padding.
    return Text(text.data(), static_cast<size_t>(got));
}

long BeDirEntry::WriteString(ZString text)
{
    // The length field has 16 bits: a longer text is cut so that length and
    // bytes stay consistent.
    size_t bytes = static_cast<size_t>(text.GetByteLength());
    size_t n = bytes > 0xFFFF ? 0xFFFF : bytes;
    long done = Write_L_UINT16(static_cast<unsigned short>(n));
    if (n)
        done += Write(static_cast<const char *>(text), static_cast<long>(n));
    return done;
}

// The typed accessors go through ReadValue and WriteValues, so an entry
// kind changes how values meet its bytes in two places, not eighteen.

bool BeDirEntry::ReadValue(unsigned char *bytes, unsigned long size)
{
    std::memset(bytes, 0, size);
    Read(bytes, static_cast<long>(size));
    return true;
}

// The bytes go out in one virtual Write. Three 16-bit values in an array report 3, while one such
// value on its own reports 2.
long BeDirEntry::WriteValues(const unsigned char *bytes, unsigned long size, long count, bool single)
{
    long done = Write(bytes, static_cast<long>(size));
    return single ? done : count;
}

namespace {

template <typename T>
T Decode(const unsigned char *b, int size, bool little)
{
    return static_cast<T>(little ? GetLE(b, size) : GetBE(b, size));
}

}  // namespace

template <typename T>
T BeDirEntry::ReadOne(int size, bool little)
{
    // Room for the largest typed value, so size must not exceed 4.
    unsigned char b[4];
    return ReadValue(b, static_cast<unsigned long>(size)) ? Decode<T>(b, size, little) : T(0);
}

// Returns how many values were stored. ReadValue of a host file does not refuse, so there the
// result is the full count, with zeros past the end; a memory entry stops before the first value
// that is not whole.
template <typename T>
long BeDirEntry::ReadMany(T *values, long count, int size, bool little)
{
    long i = 0;
    unsigned char b[4];
    while (i < count && ReadValue(b, static_cast<unsigned long>(size)))
        values[i++] = Decode<T>(b, size, little);
    return i;
}

// Encodes the whole array before writing, so that it costs one write and not one for each value.
template <typename T>
long BeDirEntry::WriteMany(const T *values, long count, int size, bool little, bool single)
{
    // A negative count is taken as 0 here; converted to size_t directly it would ask for a huge
    // buffer.
    std::vector<unsigned char> bytes(static_cast<size_t>(count > 0 ? count : 0) * static_cast<size_t>(size));
    for (long i = 0; i < count; ++i) {
        if (little)
            PutLE(bytes.data() + i * size, values[i], size);
        else
            PutBE(bytes.data() + i * size, values[i], size);
    }
    return WriteValues(bytes.data(), bytes.size(), count, single);
}

unsigned char BeDirEntry::Read_UINT8() { return ReadOne<unsigned char>(1, true); }
unsigned short BeDirEntry::Read_L_UINT16() { return ReadOne<unsigned short>(2, true); }
unsigned long BeDirEntry::Read_L_UINT32() { return ReadOne<unsigned long>(4, true); }
unsigned short BeDirEntry::Read_B_UINT16() { return ReadOne<unsigned short>(2, false); }
unsigned long BeDirEntry::Read_B_UINT32() { return ReadOne<unsigned long>(4, false); }

long BeDirEntry::ReadArray_L_UINT16s(unsigned short *values, long count) { return ReadMany(values, count, 2, true); }
long BeDirEntry::ReadArray_L_UINT32s(unsigned long *values, long count) { return ReadMany(values, count, 4, true); }
long BeDirEntry::ReadArray_B_UINT16s(unsigned short *values, long count) { return ReadMany(values, count, 2, false); }
long BeDirEntry::ReadArray_B_UINT32s(unsigned long *values, long count) { return ReadMany(values, count, 4, false); }

// Byte order has no effect on a single byte; the little-endian flag is passed only because
// WriteMany needs one.
long BeDirEntry::Write_UINT8(unsigned char value) { return WriteMany(&value, 1, 1, true, true); }
long BeDirEntry::Write_L_UINT16(unsigned short value) { return WriteMany(&value, 1, 2, true, true); }
long BeDirEntry::Write_L_UINT32(unsigned long value) { return WriteMany(&value, 1, 4, true, true); }
long BeDirEntry::Write_B_UINT16(unsigned short value) { return WriteMany(&value, 1, 2, false, true); }
long BeDirEntry::Write_B_UINT32(unsigned long value) { return WriteMany(&value, 1, 4, false, true); }

long BeDirEntry::WriteArray_L_UINT16s(const unsigned short *values, long count)
{
    return WriteMany(values, count, 2, true, false);
}

long BeDirEntry::WriteArray_L_UINT32s(const unsigned long *values, long count)
{
    return WriteMany(values, count, 4, true, false);
}

long BeDirEntry::WriteArray_B_UINT16s(const unsigned short *values, long count)
{
    return WriteMany(values, count, 2, false, false);
}

long BeDirEntry::WriteArray_B_UINT32s(const unsigned long *values, long count)
{
    return WriteMany(values, count, 4, false, false);
}

// A host file can be positioned past its end, which the cached and memory entries prevent by
// clamping. A successful seek clears the end-of-file flag, so the flag tells only about reads made
// since.
long BeDirEntry::Seek(long offset, BSeekFlags origin)
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    int whence = origin == kSeekFromCurrent ? SEEK_CUR : origin == kSeekFromEnd ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        Throw(platform::StatusFromErrno(errno));
    eofFlag = false;
    return static_cast<long>(pos);
}

// Not virtual itself, but it goes through the virtual Seek and so works for the derived kinds too.
long BeDirEntry::SeekToBegin() { return Seek(0, kSeekFromStart); }
long BeDirEntry::SeekToEnd() { return Seek(0, kSeekFromEnd); }

long BeDirEntry::GetPosition() const
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    // A move by zero from the current place changes nothing and returns the position.
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0)
        Throw(platform::StatusFromErrno(errno));
    return static_cast<long>(pos);
}

bool BeDirEntry::IsEOF() const { return eofFlag; }

long BeDirEntry::GetLength() const
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    struct stat sb;
    if (fstat(fd, &sb) != 0)
        Throw(platform::StatusFromErrno(errno));
    return static_cast<long>(sb.st_size);
}

// The position stays where it is, even if the file becomes shorter than that. A file made longer
// reads as zeros in the added part.
void BeDirEntry::SetLength(long length)
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    if (length < 0)
        Throw(B_BAD_VALUE);
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0)
        Throw(platform::StatusFromErrno(errno));
}

// Trailing slashes are ignored: "/a/b/" gives "b". A path without a slash is returned whole, and
// "/" gives an empty name.
ZString BeDirEntry::GetFileName() const
{
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    return (slash == std::string::npos ? p : p.substr(slash + 1)).c_str();
}

ZString BeDirEntry::GetFullPath() const { return path; }

// Cuts the name off the end and keeps the slash before it: "/a/b/" gives "/a/", and a bare "b"
// gives an empty text. The trailing slashes must be stripped just as in GetFileName, or the
// lengths would not match.
ZString BeDirEntry::GetFilePath() const
{
    std::string leaf(GetFileName());
    std::string p(GetFullPath());
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p.substr(0, p.size() - leaf.size()).c_str();
}

ZString BeDirEntry::GetFileType() const
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    char buf[256];
    // The attribute comes back without a terminating zero, so its length is passed on. A value
    // longer than the buffer makes the call fail and is thrown as an error.
    ssize_t n = fgetxattr(fd, kTypeAttribute, buf, sizeof buf);
    if (n < 0)
        Throw(errno == ENODATA ? B_ENTRY_NOT_FOUND : platform::StatusFromErrno(errno));
    return Text(buf, static_cast<size_t>(n));
}

// Changes only the stored text: the file is not renamed and an open descriptor stays on the same
// file.
void BeDirEntry::SetFilePath(ZString p) { path = p; }

void BeDirEntry::SetFileType(ZString type)
{
    if (fd < 0)
        Throw(B_FILE_ERROR);
    if (fsetxattr(fd, kTypeAttribute, static_cast<const char *>(type), static_cast<size_t>(type.GetByteLength()), 0) !=
        0)
        Throw(platform::StatusFromErrno(errno));
}

// Reads a block and seeks back to just after the line. From "ab\r\ncd", 6 bytes are read and the
// line feed is found at 3, so the position moves back by 2 to the "c" and the result is "ab". An
// empty line and the end of the file both return an empty text; IsEOF tells them apart.
ZString BeDirEntry::ReadLine()
{
    constexpr long kSize = 512;
    char buf[kSize];
    long got = Read(buf, kSize);
    if (got <= 0)
        return ZString();
    long stop = 0;
    while (stop < got && buf[stop] != '\n' && buf[stop] != 0)
        ++stop;
    // 512 bytes without a line feed or zero byte are refused, so a line may have at most 511 bytes
    // before its end mark.
    if (stop == kSize)
        ThrowCode(exc::EndReached);
    // Give back what follows the stopping byte. A last line without line
    // feed leaves the position at the end of the data (not one past it).
    long back = stop < got ? stop - got + 1 : 0;
    if (back != 0)
        Seek(back, kSeekFromCurrent);
    long end = stop;
    if (end > 0 && buf[end - 1] == '\r')
        --end;
    return Text(buf, static_cast<size_t>(end));
}

long BeDirEntry::WriteLine(ZString text)
{
    long done = 0;
    if (!text.IsEmpty())
        done = Write(static_cast<const char *>(text), text.GetByteLength());
    const char lf = '\n';
    return done + Write(&lf, 1);
}

void BeDirEntry::Rename(ZString from, ZString to)
{
    // The last link is kept, so renaming a symbolic link affects the link and not the file it
    // points to.
    std::string a = HostPath(from, platform::LastLink::Keep), b = HostPath(to, platform::LastLink::Keep);
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0)
        return;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: a hard link refuses an
        // existing target just the same.
        if (::link(a.c_str(), b.c_str()) == 0) {
            ::unlink(a.c_str());
            return;
        }
        // The error of the link call replaces the one that merely said the rename flag is not
        // supported, so the exception gives the real cause.
        err = errno;
    }
    throw RTXFileException(ConvertOSError(platform::StatusFromErrno(err)), std::string(from));
}

void BeDirEntry::Remove(ZString p)
{
    std::string h = HostPath(p, platform::LastLink::Keep);
    struct stat sb;
    // lstat does not follow a link, so a link to a folder is unlinked as a link. A real folder
    // goes to rmdir, which refuses one that is not empty.
    int rc = lstat(h.c_str(), &sb) != 0 ? -1 : S_ISDIR(sb.st_mode) ? ::rmdir(h.c_str()) : ::unlink(h.c_str());
    if (rc != 0)
        throw RTXFileException(ConvertOSError(platform::StatusFromErrno(errno)), std::string(p));
}

// True only for something that can be opened for reading and is no folder. A path refused by the
// home's check and a file without read permission both count as absent.
bool BeDirEntry::FileExists(ZString p)
{
    int f = -1;
    try {
        f = ::open(HostPath(p).c_str(), O_RDONLY | O_CLOEXEC);
    } catch (const RTXFileException &) {
        return false;
    }
    if (f < 0)
        return false;
    struct stat sb;
    bool file = fstat(f, &sb) == 0 && !S_ISDIR(sb.st_mode);
    ::close(f);
    return file;
}

// Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz", and a name without a
// dot gives an empty text.
ZString BeDirEntry::GetFileExtension(ZString name)
{
    long dot = name.ReverseFind('.');
    return dot < 0 ? ZString() : name.Mid(dot + 1);
}

// The extension is given without its dot: "a.txt" with "bak" becomes "a.bak", and so does "a".
ZString BeDirEntry::RequestFileExtension(ZString name, ZString extension)
{
    long dot = name.ReverseFind('.');
    if (dot < 0)
        return name + "." + extension;
    return name.Left(dot + 1) + extension;
}

// ----------------------------------------------------------- BeCacheDirEntry

BeCacheDirEntry::BeCacheDirEntry(unsigned long cap) { Allocate(cap); }

// The file is opened by the base before the block exists. If the allocation then throws, the base
// destructor closes the file.
BeCacheDirEntry::BeCacheDirEntry(ZString p, unsigned short mode, unsigned long cap) : BeDirEntry(p, mode)
{
    Allocate(cap);
}

void BeCacheDirEntry::Allocate(unsigned long cap)
{
    // malloc may return null for a size of 0, which would look like a lack of memory, so at least
    // one byte is requested.
    block = static_cast<unsigned char *>(std::malloc(cap ? cap : 1));
    if (!block)
        throw RTXMemoryException(exc::OutOfMemory);
    capacity = cap;
}

BeCacheDirEntry::~BeCacheDirEntry() { std::free(block); }

void BeCacheDirEntry::Close()
{
    fill = cursor = base = 0;
    BeDirEntry::Close();
}

// The block holds the file's bytes from base to base + fill, and the reader stands at base +
// cursor. With a capacity of 4, reading 6 bytes from the start copies one whole block, loads the
// next at base 4 and stops with cursor 2, which is position 6.
long BeCacheDirEntry::Read(void *buffer, long count)
{
    unsigned char *out = static_cast<unsigned char *>(buffer);
    long copied = 0;
    while (count > copied) {
        unsigned long n = fill - cursor;
        if (n > static_cast<unsigned long>(count - copied))
            n = static_cast<unsigned long>(count - copied);
        memcpy(out + copied, block + cursor, n);
        cursor += n;
        copied += static_cast<long>(n);
        if (copied == count)
            break;
        // The block is used up: the next block of the file.
        base += fill;
        long got = capacity ? BeDirEntry::Read(block, static_cast<long>(capacity)) : 0;
        fill = static_cast<unsigned long>(got);
        cursor = 0;
        if (got == 0)
            break;
    }
    // The base Read flags the end whenever a refill finds nothing, even if bytes were copied
    // before. The flag is set again here so that it means that this call delivered nothing.
    if (count > 0)
        eofFlag = copied == 0;
    return copied;
}

long BeCacheDirEntry::Write(const void *buffer, long count)
{
    // The host file stands after the block; the write belongs where the
    // reader stands.
    if (fill != 0) {
        long at = static_cast<long>(base + cursor);
        fill = cursor = 0;
        // Uses the base Seek with the place worked out beforehand, because the block is already
        // dropped and the host position is ahead of the reader.
        BeDirEntry::Seek(at, kSeekFromStart);
    }
    fill = cursor = 0;
    long done = BeDirEntry::Write(buffer, count);
    base = static_cast<unsigned long>(BeDirEntry::GetPosition());
    return done;
}

long BeCacheDirEntry::WriteAt(long position, const void *buffer, long count)
{
    // Dropping the block also drops bytes it held of the rewritten range.
    fill = cursor = 0;
    long done = BeDirEntry::WriteAt(position, buffer, count);
    base = static_cast<unsigned long>(BeDirEntry::GetPosition());
    return done;
}

// Clamps the target to the range from 0 to the file's length. A target inside the block only moves
// the cursor: with base 100 and fill 50, position 130 sets cursor 30 and keeps the block. Any
// other target drops the block and moves the host file.
long BeCacheDirEntry::Seek(long offset, BSeekFlags origin)
{
    long length = GetLength();
    long target = origin == kSeekFromCurrent ? static_cast<long>(base + cursor) + offset
                  : origin == kSeekFromEnd   ? length + offset
                                             : offset;
    if (target < 0)
        target = 0;
    if (target > length)
        target = length;
    unsigned long t = static_cast<unsigned long>(target);
    if (t >= base && t < base + fill) {
        cursor = t - base;
    } else {
        fill = cursor = 0;
        base = t;
        BeDirEntry::Seek(target, kSeekFromStart);
    }
    eofFlag = false;
    return target;
}

long BeCacheDirEntry::GetPosition() const
{
    // With a block loaded the host position is at the block's end, not at the reader; without one
    // the two are the same.
    if (fill != 0)
        return static_cast<long>(base + cursor);
    return BeDirEntry::GetPosition();
}

// ------------------------------------------------------------- BeMemDirEntry

BeMemDirEntry::BeMemDirEntry(unsigned long grow) : growBy(grow)
{
    path = "Memory File";
    openFlag = true;
}

BeMemDirEntry::BeMemDirEntry(unsigned char *buf, unsigned long size, unsigned long grow)
{
    path = "Memory File";
    Attach(buf, size, grow);
}

BeMemDirEntry::~BeMemDirEntry() { BeMemDirEntry::Close(); }

// The whole buffer counts as content, so size is both length and capacity, and writing begins at
// its start. It must come from malloc, because GrowBuffer and Close free it.
void BeMemDirEntry::Attach(unsigned char *buf, unsigned long size, unsigned long grow)
{
    buffer = buf;
    capacity = length = size;
    position = 0;
    growBy = grow;
    openFlag = true;
    eofFlag = false;
}

// The caller then owns the buffer and must free it. Length and capacity are reset, so read them
// before this call. The growth step is reset too, so a later write of data throws until a buffer
// is attached.
unsigned char *BeMemDirEntry::Detach()
{
    unsigned char *b = buffer;
    buffer = nullptr;
    capacity = length = position = growBy = 0;
    return b;
}

void BeMemDirEntry::Open(ZString, unsigned short)
{
    // A memory file has no host file to open.
    ThrowCode(exc::IllegalFileOperation);
}

void BeMemDirEntry::Close()
{
    std::free(buffer);
    buffer = nullptr;
    capacity = length = position = growBy = 0;
}

// Grows by whole steps: from 100 with a step of 64, a minimum of 200 gives 164 and then 228. A
// step of 0 marks a buffer of fixed size and must be refused first, or the loop would not end.
unsigned long BeMemDirEntry::GrowBuffer(unsigned long minimum)
{
    if (growBy == 0)
        ThrowCode(exc::DiskFull);
    unsigned long cap = capacity + growBy;
    while (cap < minimum)
        cap += growBy;
    unsigned char *b = static_cast<unsigned char *>(std::malloc(cap));
    if (!b)
        throw RTXMemoryException(exc::OutOfMemory);
    if (length)
        memcpy(b, buffer, length);
    // The old buffer is freed only after the copy, so a failed allocation leaves the content
    // untouched. Pointers to the old buffer are invalid from here on.
    std::free(buffer);
    buffer = b;
    capacity = cap;
    return cap;
}

long BeMemDirEntry::Read(void *out, long count)
{
    // Calculated with signed values because SetLength can put the length before the position; the
    // negative rest then reads as the end of the data.
    long n = static_cast<long>(length) - static_cast<long>(position);
    if (count < n)
        n = count;
    if (n <= 0) {
        eofFlag = true;
        return 0;
    }
    memcpy(out, buffer + position, static_cast<size_t>(n));
    position += static_cast<unsigned long>(n);
    eofFlag = false;
    return n;
}

long BeMemDirEntry::PutBytes(const unsigned char *bytes, unsigned long size)
{
    if (position + size > capacity)
        GrowBuffer(position + size);
    if (size)
        memcpy(buffer + position, bytes, size);
    position += size;
    // Overwriting inside the content does not shorten it: 3 bytes written at position 2 of 10
    // leave the length at 10 and the position at 5.
    if (position > length)
        length = position;
    return static_cast<long>(length);
}

long BeMemDirEntry::Write(const void *in, long count)
{
    if (count <= 0)
        return 0;
    PutBytes(static_cast<const unsigned char *>(in), static_cast<unsigned long>(count));
    return count;
}

long BeMemDirEntry::WriteAt(long at, const void *in, long count)
{
    if (at < 0)
        ThrowCode(exc::BeforeBeginning);
    // PutBytes writes at the current position, so the position is lent to the write and put back
    // afterwards.
    unsigned long saved = position;
    position = static_cast<unsigned long>(at);
    long done = Write(in, count);
    position = saved;
    return done;
}

bool BeMemDirEntry::TakeValue(unsigned char *bytes, unsigned long size)
{
    // With a length of 5 and position 4, a two-byte value does not fit: the end is flagged and the
    // last byte can still be read on its own.
    if (position + size > length) {
        eofFlag = true;
        return false;
    }
    memcpy(bytes, buffer + position, size);
    position += size;
    eofFlag = false;
    return true;
}

// A value is read whole or not at all: one that would run past the length
// reads as 0 and leaves the position where it was.
bool BeMemDirEntry::ReadValue(unsigned char *bytes, unsigned long size) { return TakeValue(bytes, size); }

// Typed writes report the entry's new length.
long BeMemDirEntry::WriteValues(const unsigned char *bytes, unsigned long size, long, bool)
{
    return PutBytes(bytes, size);
}

// A target before the start throws, unlike in the cached entry, which clamps it to 0. One past the
// end is clamped to the length.
long BeMemDirEntry::Seek(long offset, BSeekFlags origin)
{
    long target = origin == kSeekFromCurrent ? static_cast<long>(position) + offset
                  : origin == kSeekFromEnd   ? static_cast<long>(length) + offset
                                             : offset;
    if (target < 0)
        ThrowCode(exc::BeforeBeginning);
    if (target > static_cast<long>(length))
        target = static_cast<long>(length);
    position = static_cast<unsigned long>(target);
    eofFlag = false;
    return target;
}

long BeMemDirEntry::GetPosition() const { return static_cast<long>(position); }
long BeMemDirEntry::GetLength() const { return static_cast<long>(length); }

// The buffer grows when needed but is not made smaller, and the position is not moved.
void BeMemDirEntry::SetLength(long len)
{
    if (len < 0)
        ThrowCode(exc::BadValue);
    unsigned long l = static_cast<unsigned long>(len);
    if (capacity < l)
        GrowBuffer(l);
    length = l;
}

ZString BeMemDirEntry::GetFileName() const { return path; }
ZString BeMemDirEntry::GetFilePath() const { return path; }
ZString BeMemDirEntry::GetFullPath() const { return path; }
// The type text is an attribute of a host file, which a memory entry does not have, so it reads as
// empty and setting it does nothing.
ZString BeMemDirEntry::GetFileType() const { return ZString(); }
void BeMemDirEntry::SetFilePath(ZString) {}
void BeMemDirEntry::SetFileType(ZString) {}
