#include "settings/TPreferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Folders.h"

namespace {
constexpr uint32_t kPrefCode = platform::FourCC("pref");
constexpr size_t kMaxFileSize = 16 << 20;
// Hops followed through a chain of symbolic links before giving up.
constexpr int kMaxLinkHops = 32;

// The file a path finally names: each symbolic link is replaced by its
// target (a relative target counts from the link's folder). A dangling link
// gives the path it points to, so a first save creates the target. Empty on
// a loop or an unreadable link.
std::string FinalTarget(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0)
            return {};
        std::string target(buf.data(), size_t(n));
        if (target[0] != '/') {
            size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
    return {};
}

// Writes all bytes to fd; the status of the first failure.
status_t WriteAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return platform::StatusFromErrno(errno);
        done += size_t(w);
    }
    return B_OK;
}
}  // namespace

TPreferences::TPreferences(const char *name, Access access) : Message(kPrefCode), status(B_OK), access(access)
{
    std::string folder = platform::FolderPath(platform::Folder::Settings);
    if (!platform::MakeFolders(folder)) {
        Refuse(B_ENTRY_NOT_FOUND, "no settings folder");
        return;
    }
    path = folder + "/" + (name ? name : "");
    // Without blocking: opening a FIFO for reading would otherwise wait for
    // a writer for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            status = B_ENTRY_NOT_FOUND;
        else
            Refuse(platform::StatusFromErrno(errno), std::strerror(errno));
        return;
    }
    Read(fd);
    ::close(fd);
    what = kPrefCode;
}

void TPreferences::Read(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Refuse(platform::StatusFromErrno(errno), std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Refuse(B_NOT_ALLOWED, "not a regular file");
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Refuse(platform::StatusFromErrno(errno), std::strerror(errno));
        data.insert(data.end(), buf, buf + n);
        if (data.size() > kMaxFileSize)
            break;  // grew while read: no settings message is that long
    }
    status = data.size() > kMaxFileSize ? B_BAD_VALUE : Unflatten(data.data(), data.size());
    load = status == B_OK ? Load::Read : Load::Corrupt;
    if (load == Load::Corrupt)
        problem = "not a settings message";
}

void TPreferences::Refuse(status_t why, const char *text)
{
    status = why;
    load = Load::Refused;
    problem = text ? text : "";
}

TPreferences::~TPreferences()
{
    if (access == Access::WriteBack)
        Save();
}

status_t TPreferences::Save() const
{
    if (path.empty())
        return B_ENTRY_NOT_FOUND;
    if (load == Load::Refused)
        return status;
    // The temporary file lies beside the final target, so the rename stays
    // on one file system and a link keeps pointing at the settings.
    std::string target = FinalTarget(path);
    if (target.empty())
        return B_LINK_LIMIT;
    mode_t mode = 0644;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    std::vector<uint8_t> flat = Flatten();
    std::string tmp = target + ".TMP";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return platform::StatusFromErrno(errno);
    status_t s = WriteAll(fd, flat);
    if (s == B_OK && ::fchmod(fd, mode) != 0)
        s = platform::StatusFromErrno(errno);
    if (s == B_OK && ::fsync(fd) != 0)
        s = B_IO_ERROR;
    if (::close(fd) != 0 && s == B_OK)
        s = B_IO_ERROR;
    if (s == B_OK && ::rename(tmp.c_str(), target.c_str()) != 0)
        s = platform::StatusFromErrno(errno);
    if (s != B_OK)
        ::unlink(tmp.c_str());
    return s;
}

status_t TPreferences::Set(const char *name, uint32_t type, const void *data, size_t size)
{
    if (HasData(name, type, 0))
        return ReplaceData(name, type, data, size, 0);
    return AddData(name, type, data, size);
}

status_t TPreferences::SetString(const char *name, const char *v)
{
    const char *s = v ? v : "";
    return Set(name, StringType, s, std::strlen(s) + 1);
}

void TPreferences::DropOtherType(const char *name, uint32_t type)
{
    uint32_t stored = 0;
    int32_t count = 0;
    if (GetInfo(name, &stored, &count) == B_OK && stored != type)
        RemoveName(name);
}

status_t TPreferences::ReplaceInt32(const char *name, int32_t v)
{
    DropOtherType(name, Int32Type);
    return SetInt32(name, v);
}

status_t TPreferences::ReplaceInt64(const char *name, int64_t v)
{
    DropOtherType(name, Int64Type);
    return SetInt64(name, v);
}

status_t TPreferences::ReplaceString(const char *name, const char *v)
{
    DropOtherType(name, StringType);
    return SetString(name, v);
}

status_t TPreferences::SetMessage(const char *name, const platform::Message *v)
{
    std::vector<uint8_t> flat = v ? v->Flatten() : platform::Message().Flatten();
    return Set(name, MessageType, flat.data(), flat.size());
}

status_t TPreferences::SetFlat(const char *name, const platform::Flattenable *v)
{
    if (!v)
        return B_BAD_VALUE;
    std::vector<uint8_t> flat(v->FlattenedSize());
    status_t s = v->Flatten(flat.data(), flat.size());
    if (s != B_OK)
        return s;
    return Set(name, v->TypeCode(), flat.data(), flat.size());
}
