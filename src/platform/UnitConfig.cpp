/*
 * Serves the key and value lines of unit.conf as a cached table that is read again when the file's
 * identity changes. Each lookup goes through UnitConfigSnapshot, which stats the file under gMutex
 * and compares the result with the identity of the cached table. A new table replaces the old one
 * rather than changing it, so a caller may keep using the snapshot it holds. A missing or refused
 * file gives a table without keys, and lookups then return their fallbacks.
 */
#include "platform/UnitConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include "platform/Folders.h"

namespace platform {

std::string UnitConfigPath() { return UnitRoot() + "/unit.conf"; }

namespace {

// The file the cached table was read from; a change of any field reads it
// again.
struct Identity {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    // Real sizes are not negative, so negative ones mark special cases: -1 nothing read yet, -2
    // file missing, -3 not a regular file.
    off_t size = -1;
    int64_t mtimeNs = -1;
    bool operator==(const Identity &) const = default;
};

std::mutex gMutex;
Identity gIdentity;                             // guarded by gMutex
std::shared_ptr<const UnitConfigTable> gTable;  // guarded by gMutex
// Atomic because UnitConfigReads looks at it without gMutex.
std::atomic<unsigned> gReads{0};

// Dropping "\r" as well lets files with CRLF line ends parse the same.
std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Malformed lines listed one by one before the rest are only counted: a
// large binary file in the file's place gives a few lines, not one a line.
constexpr int kMalformedListed = 5;

Identity IdentityOf(const std::string &path, const struct stat &st)
{
    return {path, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Splits at the first "=", so "a=b=c" gives key "a" with value "b=c", "a=" gives an empty value,
// and "=x" or a line without "=" is malformed. Blank and comment lines still count towards the
// line number.
void Parse(const std::string &text, UnitConfigTable *t)
{
    std::set<std::string> repeated;
    long malformed = 0;
    size_t pos = 0;
    for (int number = 1; pos < text.size(); ++number) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
        if (key.empty()) {
            if (++malformed <= kMalformedListed)
                t->problems.push_back("unit.conf line " + std::to_string(number) +
                                      " malformed, ignored: " + UnitConfigPrintable(line.substr(0, 80)));
            continue;
        }
        auto [it, added] = t->keys.insert_or_assign(key, Trim(line.substr(eq + 1)));
        (void)it;  // only whether the key was new matters
        // The second set keeps the report to one per key, however often it is repeated.
        if (!added && repeated.insert(key).second)
            t->problems.push_back("unit.conf: " + UnitConfigPrintable(key) +
                                  " is given more than once; the last one counts");
    }
    // With 8 malformed lines, 5 were listed and this adds "3 more".
    if (malformed > kMalformedListed)
        t->problems.push_back("unit.conf: " + std::to_string(malformed - kMalformedListed) +
                              " more malformed lines ignored");
}

// Reads the file without ever blocking: a FIFO or device is refused before
// it is read, and one swapped in between the two looks is refused by the
// second.
std::shared_ptr<UnitConfigTable> Read(const std::string &path, Identity *id)
{
    auto t = std::make_shared<UnitConfigTable>();
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            t->problems.push_back("unit.conf: " + UnitConfigPrintable(path) +
                                  " is not a regular file; the defaults serve");
        if (fd >= 0)
            ::close(fd);
        return t;
    }
    *id = IdentityOf(path, st);
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    ++gReads;
    Parse(text, t.get());
    return t;
}

}  // namespace

std::shared_ptr<const UnitConfigTable> UnitConfigSnapshot()
{
    std::string path = UnitConfigPath();
    struct stat st {};
    std::lock_guard<std::mutex> g(gMutex);
    if (::stat(path.c_str(), &st) != 0) {
        // The empty table is kept while the file stays missing, so repeated lookups do not build a
        // new one.
        if (!gTable || gIdentity.path != path || gIdentity.size != -2) {
            gIdentity = Identity{path, 0, 0, -2, -2};  // missing
            gTable = std::make_shared<UnitConfigTable>();
        }
        return gTable;
    }
    Identity now = IdentityOf(path, st);
    if (!S_ISREG(st.st_mode))
        now.size = -3;  // refused without opening it
    if (gTable && now == gIdentity)
        return gTable;
    if (!S_ISREG(st.st_mode)) {
        auto t = std::make_shared<UnitConfigTable>();
        t->problems.push_back("unit.conf: " + UnitConfigPrintable(path) + " is not a regular file; the defaults serve");
        gTable = t;
        gIdentity = now;
        return gTable;
    }
    Identity read;
    gTable = Read(path, &read);
    // Stores the identity of the file actually opened, which may differ from the one seen by stat
    // if it was replaced in between. If none was read, the stat result is kept, so the same file
    // is not tried again until it changes.
    gIdentity = read.path.empty() ? now : read;
    return gTable;
}

// The fallback serves only for an absent key; a key given with an empty value returns the empty
// string.
std::string UnitConfigValue(const std::string &key, const std::string &fallback)
{
    auto t = UnitConfigSnapshot();
    auto it = t->keys.find(key);
    return it == t->keys.end() ? fallback : it->second;
}

unsigned UnitConfigReads() { return gReads; }

std::string UnitConfigPrintable(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e)
            c = '?';
    }
    return out;
}

}  // namespace platform
