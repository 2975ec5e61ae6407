// The recorder's network settings: address texts, the bounded scanners and
// edits of the host's network files, and reading and saving the settings.
#include "file/NetInterface.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSystem.h"

namespace {

// Ends a value: a double quote, a line feed or the end of the text.
bool EndsValue(char c) { return c == 0 || c == '"' || c == '\n'; }

// The n-th occurrence (0 the first) of key in text, or null.
const char *FindOccurrence(const char *text, const char *key, int occurrence)
{
    // Each further search starts one character after the last hit, so a key is not found twice at
    // the same place. With two "nameserver " lines, occurrence 1 is the second line and occurrence
    // 2 gives null.
    const char *p = std::strstr(text, key);
    for (int i = 0; p && i < occurrence; i++)
        p = std::strstr(p + 1, key);
    return p;
}

// A text setting's key in network.conf for interface `name`.
std::string IfKey(const char *name, const char *what) { return std::string("IF_") + name + "_" + what + "=\""; }

constexpr char kSaltChars[] = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// 64 characters and the closing zero. GenSalt indexes with a remainder of 64, so a shorter
// alphabet would let it return the zero or read past the end.
static_assert(sizeof kSaltChars == 65);

// A value read through the work buffer is at most this long before the
// length check of the setting it goes to.
constexpr int kWorkSize = NetInterface::kDataSize;

// The hash of a crypt(3) password is longer than the settings' texts.
constexpr int kMaxHash = 128;

// The longest driver name VerifyNICData writes into network.conf.
constexpr int kMaxDriverName = 24;

}  // namespace

// The extra byte keeps the text terminated when a file fills the whole buffer. Being zeroed, the
// buffer is an empty text for the scanners until a file is read.
NetInterface::NetInterface() : data(kDataSize + 1, 0) {}

// The buffer is made here because the assignment does not copy it; the new object has to read a
// file before it can edit one.
NetInterface::NetInterface(const NetInterface &other) : data(kDataSize + 1, 0) { *this = other; }

// Copies the settings but neither the file text nor filePath, so a WriteFile without arguments
// still refers to the file this object read last.
NetInterface &NetInterface::operator=(const NetInterface &other)
{
    if (this == &other)
        return *this;
    // Flags, octets and texts; the file buffer stays this object's own.
    validDataFlag = other.validDataFlag;
    passwordChangedFlag = other.passwordChangedFlag;
    mountChainSetupLocalFlag = other.mountChainSetupLocalFlag;
    changedFlags = other.changedFlags;
    std::memcpy(localIP, other.localIP, sizeof localIP);
    std::memcpy(subnetMask, other.subnetMask, sizeof subnetMask);
    std::memcpy(gateway, other.gateway, sizeof gateway);
    std::memcpy(primaryDNS, other.primaryDNS, sizeof primaryDNS);
    std::memcpy(secondaryDNS, other.secondaryDNS, sizeof secondaryDNS);
    std::memcpy(machineName, other.machineName, kTextSize);
    std::memcpy(domainName, other.domainName, kTextSize);
    std::memcpy(hostName, other.hostName, kTextSize);
    std::memcpy(localUserName, other.localUserName, kTextSize);
    std::memcpy(localUserPassword, other.localUserPassword, kTextSize);
    std::memcpy(ftpEnabled, other.ftpEnabled, kTextSize);
    std::memcpy(dhcpEnabled, other.dhcpEnabled, kTextSize);
    return *this;
}

// ------------------------------------------------------------ addresses

bool NetInterface::ParseAddress(const char *text, int octets[4], size_t *stop)
{
    if (!text || !octets)
        return false;
    int parts[4] = {};
    int part = 0;
    size_t i = 0;
    for (;; i++) {
        char c = text[i];
        if (EndsValue(c))
            break;
        // Blanks are skipped wherever they stand, so they do not end a number.
        if (c == ' ' || c == '\t')
            continue;
        if (c == '.') {
            // Counts the dots: a fourth one would index past the four parts.
            if (++part > 3)
                return false;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        parts[part] = parts[part] * 10 + (c - '0');
        // Tested after each digit, so the sum cannot exceed 255 * 10 + 9 and the int cannot
        // overflow however long the digits run.
        if (parts[part] > 255)
            return false;
    }
    for (int k = 0; k < 4; k++)
        octets[3 - k] = parts[k];
    // The offset of the character that ended the value, counted from text. GetIPAddress adds its
    // own start to it.
    if (stop)
        *stop = i;
    return true;
}

bool NetInterface::FormatAddress(const int octets[4], char *out, size_t size)
{
    if (!octets || !out)
        return false;
    for (int k = 0; k < 4; k++) {
        if (octets[k] < 0 || octets[k] > 255)
            return false;
    }
    char text[32];
    int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(octets[3]), unsigned(octets[2]),
                          unsigned(octets[1]), unsigned(octets[0]));
    if (n < 0 || n > 16 || size_t(n) >= size)
        return false;
    std::memcpy(out, text, size_t(n) + 1);
    return true;
}

// Returns 1 on success and 0 otherwise. out must have room for kTextSize bytes.
int NetInterface::GetLocalIPAddress(char *out) const { return FormatAddress(localIP, out, kTextSize) ? 1 : 0; }

// ------------------------------------------------------------- scanners

namespace {
// While the settings are read at start-up, a key that is not set is normal
// (a new unit has no network settings yet): the misses are counted and told
// in one line instead of two lines each.
thread_local bool tQuietMisses = false;
// Both variables belong to one thread, so a quiet read on one thread does not silence messages on
// another.
thread_local int tMisses = 0;

void NoteMiss(const char *scanner, const char *key)
{
    if (tQuietMisses)
        ++tMisses;
    else
        RTXDebug::Printf("%s(): Couldn't find \"%s\" text", scanner, key);
}

// Silences the misses for the life of one object and reports their number at the end, whichever
// way the function is left. Objects must not be nested: the inner one would reset the count and
// switch the messages back on for the outer one.
class QuietMisses {
public:
    QuietMisses() { tQuietMisses = true, tMisses = 0; }
    ~QuietMisses()
    {
        tQuietMisses = false;
        if (tMisses)
            RTXDebug::Printf("Network: %d settings not set (normal until the network is set up)\n", tMisses);
    }
};
}  // namespace

// Copies the value that follows key and reports where it lies. In ID_USER="bob" the key ID_USER="
// is 9 characters long, so start is 9 and end is 12, the closing quote. These offsets are what
// Splice needs to replace the value.
int NetInterface::GetText(const char *text, const char *key, size_t *start, size_t *end, char *out, int size)
{
    if (!out || size <= 0) {
        RTXDebug::Printf("GetText(): no dataPtr");
        return kNoData;
    }
    if (!text)
        return kKeyNotFound;
    size_t from = 0;
    // Without a key the value starts at the beginning of the text; the host name file is read this
    // way.
    if (key) {
        const char *at = std::strstr(text, key);
        if (!at) {
            NoteMiss("GetText", key);
            return kKeyNotFound;
        }
        from = size_t(at - text) + std::strlen(key);
    }
    size_t to = from;
    while (!EndsValue(text[to]))
        to++;
    // size counts the closing zero, so a value of size - 1 characters still fits. A longer one is
    // refused, not cut, and leaves out, start and end unchanged.
    if (to - from > size_t(size - 1)) {
        RTXDebug::Printf("GetText(): missing end");
        return kTooLong;
    }
    std::memcpy(out, text + from, to - from);
    out[to - from] = 0;
    if (start)
        *start = from;
    if (end)
        *end = to;
    return kEditOK;
}

int NetInterface::GetIPAddress(const char *text, const char *key, size_t *start, size_t *end, int octets[4],
                               int occurrence)
{
    // A missing key and a bad address get different codes, because WriteIPAddressToNetFile inserts
    // a line for the first but not for the second.
    const char *at = text && key ? FindOccurrence(text, key, occurrence) : nullptr;
    if (!at) {
        NoteMiss("GetIPAddress", key ? key : "");
        return kKeyNotFound;
    }
    size_t from = size_t(at - text) + std::strlen(key);
    size_t stop = 0;
    if (!ParseAddress(text + from, octets, &stop)) {
        RTXDebug::Printf("GetIPAddress: Invalid address");
        return kTooLong;
    }
    if (start)
        *start = from;
    // ParseAddress counted from the start of the value; adding from turns that into an offset in
    // the whole text.
    if (end)
        *end = from + stop;
    return kEditOK;
}

// ----------------------------------------------------------- file buffer

int NetInterface::ReadFile(const char *path, char *buffer, int size)
{
    // Without a buffer the file goes into the object's own text, which the edits work on. A
    // caller's buffer must hold size + 1 bytes, since the clearing below covers the byte after
    // size as well.
    if (!buffer) {
        buffer = data.data();
        size = kDataSize;
    }
    if (size <= 0 || !path)
        return -err::FileOpenError;
    std::memset(buffer, 0, size_t(size) + 1);
    // Kept for a later WriteFile without a path, and set even when the open below fails.
    std::snprintf(filePath, sizeof filePath, "%s", path);
    std::string host = platform::MapPath(path);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        RTXDebug::Printf("ReadFile(): Error opening \"%s\"", path);
        return -err::FileOpenError;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        RTXDebug::Printf("ReadFile(): Couldn't GetSize() on file");
        return -err::FileOpenError;
    }
    // A file that is too big is refused as a whole; a shortened text written back later would lose
    // the rest of the file.
    if (st.st_size > size) {
        ::close(fd);
        RTXDebug::Printf("ReadFile(): File too big");
        return -err::FileReadError;
    }
    size_t want = size_t(st.st_size), got = 0;
    // A read may deliver less than asked for, so it is repeated until everything is there, the
    // file ends or an error occurs.
    while (got < want) {
        ssize_t n = ::read(fd, buffer + got, want - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != want) {
        // Half a file must not stay in the buffer, where the scanners would take it for the full
        // text.
        std::memset(buffer, 0, size_t(size) + 1);
        RTXDebug::Printf("ReadFile(): Couldn't read entire file");
        return -err::FileReadError;
    }
    // A zero byte inside the file ends the text for every scanner.
    buffer[want] = 0;
    // The result is the number of bytes, and errors are negative. An empty file gives 0 and is a
    // success, which is why callers test for less than zero.
    return int(want);
}

int NetInterface::WriteFile(const char *path, const char *text, int length)
{
    // Called without arguments, this writes the object's own text back to the file that was read
    // last.
    if (!path)
        path = filePath;
    if (!text)
        text = data.data();
    // A length of zero or less means the text is measured up to its first zero byte, at most
    // kDataSize.
    if (length <= 0)
        length = int(strnlen(text, kDataSize));
    std::string host = platform::MapPath(path);
    // The settings edit files the host installed: a missing file is not
    // made here, and the new text keeps the old file's permissions.
    struct stat st {};
    if (!*path || ::stat(host.c_str(), &st) != 0) {
        RTXDebug::Printf("WriteFile(): Error opening \"%s\"", path);
        return -err::FileOpenError;
    }
    // The text is written to a neighbouring file that then takes the old one's name. Readers see
    // either the old or the new file, and a failure on the way leaves the old one as it was.
    std::string tmp = host + ".tmp";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, so the text is not
    // written through it to another file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
    if (fd < 0) {
        RTXDebug::Printf("WriteFile(): Error opening \"%s\"", path);
        return -err::FileOpenError;
    }
    size_t done = 0;
    while (done < size_t(length)) {
        ssize_t n = ::write(fd, text + done, size_t(length) - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The data must be on the disk before the rename; otherwise a power loss could leave the final
    // name on an incomplete file.
    bool ok = done == size_t(length) && ::fsync(fd) == 0;
    // close stands before the &&, so the descriptor is closed even when writing has already
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), host.c_str()) != 0) {
        ::unlink(tmp.c_str());
        RTXDebug::Printf("WriteFile(): Couldn't write entire file");
        return -err::FileWriteError;
    }
    return length;
}

// ------------------------------------------------------------- edits

int NetInterface::ReadTextFromNetFile(const char *key, char *out, int size)
{
    // Except for a null out, GetText's failures all come back as kKeyNotFound, so a value too long
    // for size looks like a missing one.
    if (!out) {
        RTXDebug::Printf("ReadTextFromNetFile(): no dataPtr");
        return kNoData;
    }
    if (GetText(data.data(), key, nullptr, nullptr, out, size) != kEditOK) {
        if (!tQuietMisses)
            RTXDebug::Printf("ReadTextFromNetFile(): failed GetText");
        return kKeyNotFound;
    }
    return kEditOK;
}

int NetInterface::ReadIPAddressFromNetFile(const char *key, int octets[4], int occurrence)
{
    // Read into a local array first, so the caller's octets keep their former value when the key
    // is missing or the address is bad.
    int found[4];
    if (GetIPAddress(data.data(), key, nullptr, nullptr, found, occurrence) != kEditOK) {
        if (!tQuietMisses)
            RTXDebug::Printf("ReadIPAddressFromNetFile(): failed GetIPAddress");
        return kKeyNotFound;
    }
    std::memcpy(octets, found, sizeof found);
    return kEditOK;
}

// Replaces the bytes from start up to but not including end; equal offsets insert. Replacing "bob"
// in the 13 characters of ID_USER="bob" with "alice" uses offsets 9 and 12 and gives 13 - 3 + 5 =
// 15 characters.
int NetInterface::Splice(size_t start, size_t end, const char *text, const char *bigLog)
{
    size_t length = std::strlen(data.data());
    size_t insert = std::strlen(text);
    // The offsets are tested first, so the unsigned subtractions after them cannot wrap around.
    if (start > end || end > length || length - (end - start) + insert > size_t(kDataSize - 1)) {
        RTXDebug::Printf("%s", bigLog);
        return kTooLong;
    }
    char *d = data.data();
    // The tail with its closing zero moves before the new text is copied, or a longer text would
    // overwrite it. The ranges can overlap, hence memmove.
    std::memmove(d + start + insert, d + end, length - end + 1);
    std::memcpy(d + start, text, insert);
    return kEditOK;
}

// Builds one whole line from key, value and suffix and puts it below the line holding anchor. With
// an empty or unknown anchor, or an anchor line without a line feed, the new line goes to the top
// of the file.
int NetInterface::InsertLine(const char *key, const char *value, const char *suffix, const char *anchor,
                             const char *bigLog)
{
    const char *d = data.data();
    size_t at = 0;
    if (anchor && *anchor) {
        if (const char *found = std::strstr(d, anchor)) {
            const char *lineEnd = std::strchr(found, '\n');
            if (lineEnd)
                at = size_t(lineEnd - d) + 1;
        }
    }
    std::string line = std::string(key ? key : "") + value + (suffix ? suffix : "") + "\n";
    return Splice(at, at, line.c_str(), bigLog);
}

// Changes a value in place or adds its line. The anchor decides what a missing key means: null
// makes it an error, an empty text inserts at the top, and other text inserts below that line.
int NetInterface::WriteTextToNetFile(const char *key, const char *text, int maxLength, const char *anchor,
                                     const char *suffix)
{
    if (!text) {
        RTXDebug::Printf("WriteTextToNetFile(): no dataPtr");
        return kNoData;
    }
    if (std::strlen(text) > size_t(maxLength)) {
        RTXDebug::Printf("WriteTextToNetFile(): dataPtr > dataSize");
        return kTooLong;
    }
    // Needed because GetText insists on a place for the value; the old text itself is not used,
    // just its offsets.
    std::vector<char> old(kWorkSize + 1);
    size_t start = 0, end = 0;
    int rc = GetText(data.data(), key, &start, &end, old.data(), kWorkSize);
    // The range stops before the closing quote, so the suffix is not written again here; it
    // belongs to inserted lines.
    if (rc == kEditOK)
        return Splice(start, end, text, "WriteTextToNetFile(): new file too big");
    if (rc == kKeyNotFound && anchor) {
        RTXDebug::Printf("WriteTextToNetFile(): Can't find keyword");
        return InsertLine(key, text, suffix, anchor, "WriteTextToNetFile(): new file too big");
    }
    RTXDebug::Printf("WriteTextToNetFile(): failed GetText");
    return kKeyNotFound;
}

int NetInterface::WriteIPAddressToNetFile(const char *key, const int octets[4], int occurrence, const char *anchor,
                                          const char *suffix)
{
    char address[kTextSize];
    // The address is formatted before the text is searched, so an octet out of range leaves the
    // file text unchanged.
    if (!FormatAddress(octets, address, sizeof address)) {
        RTXDebug::Printf("WriteIPAddressToNetFile(): Invalid ip address");
        return kTooLong;
    }
    int found[4];
    size_t start = 0, end = 0;
    int rc = GetIPAddress(data.data(), key, &start, &end, found, occurrence);
    if (rc == kEditOK)
        rc = Splice(start, end, address, "WriteIPAddressToNetFile(): new file too big");
    else if (rc == kKeyNotFound && anchor) {
        RTXDebug::Printf("WriteIPAddressToNetFile(): Can't find keyword");
        rc = InsertLine(key, address, suffix, anchor, "WriteIPAddressToNetFile(): new file too big");
    } else {
        RTXDebug::Printf("WriteIPAddressToNetFile(): failed GetIPAddress");
        return kKeyNotFound;
    }
    if (rc != kEditOK)
        return rc;
    // Reads the address back by key and occurrence. This catches an inserted line that did not end
    // up as the wanted occurrence, for example a second nameserver that landed before the first.
    if (GetIPAddress(data.data(), key, nullptr, nullptr, found, occurrence) != kEditOK) {
        RTXDebug::Printf("WriteIPAddressToNetFile(): failed GetIPAddress2");
        return kKeyNotFound;
    }
    if (std::memcmp(found, octets, sizeof found) != 0) {
        RTXDebug::Printf("WriteIPAddressToNetFile(): failed replacement");
        return kTooLong;
    }
    return kEditOK;
}

int NetInterface::ReplaceTextInNetFile(const char *oldText, const char *newText, int maxLength)
{
    if (!newText) {
        RTXDebug::Printf("ReplaceTextInNetFile(): no dataPtr");
        return kNoData;
    }
    if (std::strlen(newText) > size_t(maxLength)) {
        RTXDebug::Printf("ReplaceTextInNetFile(): dataPtr > dataSize");
        return kTooLong;
    }
    // An empty old text would match at every position without moving the search forward, so the
    // loop below would not end.
    if (!oldText || !*oldText)
        return kEditOK;
    // Every occurrence, left to right; a replacement is never searched
    // again, so a new text holding the old one cannot loop.
    std::string text = data.data(), result;
    size_t from = 0, oldLength = std::strlen(oldText);
    // Copies the stretch before each match, then the new text, and goes on behind the match.
    // Replacing "a" by "xx" in "a/b/a" gives "xx/b/xx".
    for (size_t at; (at = text.find(oldText, from)) != std::string::npos; from = at + oldLength)
        result.append(text, from, at - from).append(newText);
    result.append(text, from, std::string::npos);
    // The result is built aside and checked first, so the buffer stays unchanged when it would not
    // fit.
    if (result.size() > size_t(kDataSize - 1)) {
        RTXDebug::Printf("ReplaceTextInNetFile(): new file too big");
        return kTooLong;
    }
    std::memcpy(data.data(), result.c_str(), result.size() + 1);
    return kEditOK;
}

char NetInterface::GenSalt()
{
    unsigned char r = 0;
    if (getrandom(&r, 1, 0) != 1)
        r = 0;
    // 256 is four times 64, so each character stands for exactly four byte values and none is
    // favoured.
    return kSaltChars[r % 64];
}

// -------------------------------------------------- reading the settings

bool NetInterface::InterfaceName(char *name, size_t size)
{
    // The first name in the list is the interface whose settings are handled: "eth0 eth1" gives
    // "eth0". An empty or oversized name is refused and leaves name empty.
    std::vector<char> list(kWorkSize + 1);
    name[0] = 0;
    if (ReadTextFromNetFile("IF_LIST=\"", list.data(), kWorkSize) != kEditOK)
        return false;
    size_t n = std::strcspn(list.data(), " ");
    if (n == 0 || n >= size)
        return false;
    std::memcpy(name, list.data(), n);
    name[n] = 0;
    return true;
}

void NetInterface::TakeText(char *field, const char *text, const char *tooBigLog)
{
    // A text that is too long empties the field; a shortened name would be a different name.
    if (std::strlen(text) > size_t(kMaxText)) {
        RTXDebug::Printf("%s", tooBigLog);
        field[0] = 0;
        return;
    }
    std::strcpy(field, text);
}

// Reads the three files one after another into the same buffer, so each file's settings must be
// taken before the next ReadFile replaces the text. A file that fails is skipped with its settings
// unchanged, and the others are still read.
int NetInterface::GetInterfaceData()
{
    QuietMisses quiet;
    int result = 0;
    // Keeps the first failure and makes it positive. Successful reads pass byte counts, which are
    // ignored.
    auto note = [&result](int rc) {
        if (rc < 0 && result == 0)
            result = -rc;
    };
    std::vector<char> work(kWorkSize + 1);
    // Each read starts from an empty text: a missing key gives its setting
    // the empty default, never the text of the key read before it.
    auto read = [&](const char *key) {
        work[0] = 0;
        if (ReadTextFromNetFile(key, work.data(), kWorkSize) != kEditOK)
            work[0] = 0;
        return work.data();
    };

    int rc = ReadFile(kNetworkConf);
    note(rc);
    if (rc >= 0) {
        char name[64];
        InterfaceName(name, sizeof name);
        ReadIPAddressFromNetFile(IfKey(name, "IP_ADDR").c_str(), localIP, 0);
        ReadIPAddressFromNetFile(IfKey(name, "IP_MASK").c_str(), subnetMask, 0);
        ReadIPAddressFromNetFile(IfKey(name, "IP_GW").c_str(), gateway, 0);
        // type points into the shared work buffer and must be used before read is called again.
        const char *type = read(IfKey(name, "TYPE").c_str());
        // Every type without "static" in it counts as DHCP, and so does a missing key, whose text
        // is empty.
        TakeText(dhcpEnabled, std::strstr(type, "static") ? "0" : "1",
                 "NetInterface::GetInterfaceData()  DHCP Enabled text too big");
        TakeText(localUserName, read("ID_USER=\""), "NetInterface::GetInterfaceData()  Local username name too big");
        // The field holds a password newly entered. What SaveNetworkConf stores is a hash, from
        // which the password cannot be filled in again.
        localUserPassword[0] = 0;
    }

    rc = ReadFile(kResolvConf);
    note(rc);
    if (rc >= 0) {
        TakeText(domainName, read("domain "), "NetInterface::GetInterfaceData()  Domain name too big");
        ReadIPAddressFromNetFile("nameserver ", primaryDNS, 0);
        ReadIPAddressFromNetFile("nameserver ", secondaryDNS, 1);
    }

    rc = ReadFile(kHostName);
    note(rc);
    if (rc >= 0)
        TakeText(hostName, read(nullptr), "NetInterface::GetInterfaceData()  Host name too big");

    std::strcpy(ftpEnabled, "1");
    return result;
}

// --------------------------------------------------- saving the settings

namespace {
// The OR of the edits' failures (0 when all succeeded).
struct EditResult {
    // Mixing negative codes keeps the result negative, but it may match none of them: -2 | -3 is
    // -1. It should be tested against zero and not compared with a single code.
    int bits = 0;
    void operator+=(int rc) { bits |= rc < 0 ? rc : 0; }
};

// A crypt(3) hash of the password with the library's preferred method and
// a salt from the system's random source; empty when none can be made.
std::string HashPassword(const char *password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting))
        return "";
    crypt_data work{};
    const char *hash = crypt_rn(password, setting, &work, sizeof work);
    // A hash starting with '*' is the library's mark for failure and must not be stored as a
    // password.
    std::string result = hash && hash[0] != '*' ? hash : "";
    // The work area holds traces of the password. A plain memset just before the end of its life
    // could be optimised away; explicit_bzero is not.
    explicit_bzero(&work, sizeof work);
    return result;
}
}  // namespace

// Makes the edits in memory and writes the file once, and then only if every edit succeeded. There
// are two ways to report: file errors go to *fileStatus as positive codes, edit errors come back
// as the negative result.
int NetInterface::SaveNetworkConf(int *fileStatus)
{
    int rc = ReadFile(kNetworkConf);
    if (rc < 0) {
        *fileStatus = -rc;
        return 0;
    }
    char name[64];
    InterfaceName(name, sizeof name);
    std::string dev = IfKey(name, "DEV"), addr = IfKey(name, "IP_ADDR"), mask = IfKey(name, "IP_MASK"),
                gw = IfKey(name, "IP_GW"), type = IfKey(name, "TYPE");
    EditResult edits;
    // The order matters: each key is the anchor for the next. Lines that are missing are thus
    // added below one another as address, mask, gateway and type, following the DEV line.
    edits += WriteIPAddressToNetFile(addr.c_str(), localIP, 0, dev.c_str(), "\"");
    edits += WriteIPAddressToNetFile(mask.c_str(), subnetMask, 0, addr.c_str(), "\"");
    edits += WriteIPAddressToNetFile(gw.c_str(), gateway, 0, mask.c_str(), "\"");
    edits += WriteTextToNetFile(type.c_str(), std::strcmp(dhcpEnabled, "1") == 0 ? "dhcp" : "static", kMaxText,
                                gw.c_str(), "\"");
    edits += WriteTextToNetFile("ID_USER=\"", localUserName, kMaxText, "", "\"");
    // Without a change the stored ID_PASSWD line stays as it is. When it has to be added, it goes
    // below the ID_USER line, which the edit before has made sure of.
    if (passwordChangedFlag) {
        std::string hash = HashPassword(localUserPassword);
        edits += hash.empty() ? int(kNoData)
                              : WriteTextToNetFile("ID_PASSWD=\"", hash.c_str(), kMaxHash, "ID_USER=\"", "\"");
        explicit_bzero(hash.data(), hash.size());
    }
    if (edits.bits != 0)
        return edits.bits;
    rc = WriteFile();
    if (rc < 0)
        *fileStatus = -rc;
    return 0;
}

// Works like SaveNetworkConf, but values in this file have no quotes and end at the line feed, so
// the suffixes are empty.
int NetInterface::SaveResolvConf(int *fileStatus)
{
    int rc = ReadFile(kResolvConf);
    if (rc < 0) {
        *fileStatus = -rc;
        return 0;
    }
    EditResult edits;
    edits += WriteTextToNetFile("domain ", domainName, kMaxText, "", "");
    edits += WriteIPAddressToNetFile("nameserver ", primaryDNS, 0, "domain ", "");
    // Occurrence 1 is the second nameserver line. If it is missing, it is added below the first
    // one, which the edit before has put in place; the order decides which server is primary.
    edits += WriteIPAddressToNetFile("nameserver ", secondaryDNS, 1, "nameserver", "");
    // Resolver options: wait three seconds for an answer and ask each server once, so an
    // unreachable server holds up a lookup for less time.
    edits += WriteTextToNetFile("options timeout:", "3", kMaxText, "", "");
    edits += WriteTextToNetFile("options attempts:", "1", kMaxText, "", "");
    if (edits.bits != 0)
        return edits.bits;
    rc = WriteFile();
    if (rc < 0)
        *fileStatus = -rc;
    return 0;
}

int NetInterface::SaveHostName(int *fileStatus)
{
    int rc = ReadFile(kHostName);
    if (rc < 0) {
        *fileStatus = -rc;
        return 0;
    }
    // A null key replaces the first line of the file and leaves later lines alone. No anchor is
    // needed, because a search without a key cannot miss.
    int edit = WriteTextToNetFile(nullptr, hostName, kMaxText, nullptr, "");
    if (edit != kEditOK)
        return edit;
    rc = WriteFile();
    if (rc < 0)
        *fileStatus = -rc;
    return 0;
}

// Without valid data nothing is written and the result is 0. Otherwise all three files are
// attempted even if one fails, and the first failure in file order is returned, positive for a
// file error and negative for an edit error.
int NetInterface::SaveInterfaceData()
{
    if (!validDataFlag)
        return 0;
    int files[3] = {};
    // Braces guarantee evaluation from left to right. The three steps share one text buffer, but
    // each one reads its own file first and finishes with it before the next starts.
    int edits[3] = {SaveNetworkConf(&files[0]), SaveResolvConf(&files[1]), SaveHostName(&files[2])};
    RTXDebug::Printf("NetInterface::SaveInterfaceData()  Updated");
    RTXSystem::SyncCommand();
    for (int i = 0; i < 3; i++) {
        if (files[i] != 0)
            return files[i];
        if (edits[i] != 0)
            return edits[i];
    }
    return 0;
}

// ------------------------------------------------------- network card

int NetInterface::VerifyNICData()
{
    // Compares the driver present in the device folder with the one named in network.conf and
    // changes the file when they differ. The result is 0 only after the file was rewritten; 1
    // covers errors as well as having nothing to change.
    std::vector<RTXFolderEntry> entries;
    if (RTXDriver::ReadFolder(kNetDeviceFolder, &entries) < 0)
        return 1;
    std::string present;
    // The first entry other than "api" is taken as the card's driver.
    for (const RTXFolderEntry &e : entries) {
        if (e.name != "api") {
            present = e.name;
            break;
        }
    }
    if (present.empty())
        return 1;
    if (ReadFile(kNetworkConf) < 0) {
        RTXDebug::Printf("NetInterface::VerifyNICData()  Can't read network.conf file");
        return 1;
    }
    char named[kMaxDriverName + 1] = "";
    static const char kDevKey[] = "DEV=\"/dev/net/";
    if (const char *at = std::strstr(data.data(), kDevKey)) {
        // sizeof counts the closing zero, so one is taken off to land on the first character of
        // the driver name. DEV="/dev/net/abc/en0" gives "abc".
        at += sizeof kDevKey - 1;
        size_t n = 0;
        while (!EndsValue(at[n]) && at[n] != '/' && n < size_t(kMaxDriverName))
            n++;
        // A name that runs past the bound is not a driver name of ours.
        if (EndsValue(at[n]) || at[n] == '/') {
            std::memcpy(named, at, n);
            named[n] = 0;
        }
    }
    RTXDebug::Printf("Check for Changed NIC: old '%s' new '%s'", named, present.c_str());
    // Without a name in the file there is nothing to replace, and equal names need no write.
    if (!*named || present == named)
        return 1;
    RTXDebug::Printf("NetInterface::VerifyNICData()  Updating network.conf file");
    // Replaces the old name wherever it occurs in the file, not just in the DEV line. A new name
    // longer than kMaxDriverName is refused before the text changes.
    if (ReplaceTextInNetFile(named, present.c_str(), kMaxDriverName) != kEditOK || WriteFile() < 0)
        return 1;
    return 0;
}
