/*
 * Reads a settings file into the message's own fields and turns those fields back into that file.
 * The constructor fixes path and records in status how loading went. The setters change memory
 * only, through Set, and Save flattens the whole message; the destructor calls it. While path is
 * empty, nothing can be written.
 */
#include "shell/TPreferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Folders.h"

namespace {
constexpr uint32_t kPrefCode = platform::FourCC("pref");
constexpr size_t kMaxFileSize = 16 << 20;
}  // namespace

TPreferences::TPreferences(const char *name) : Message(kPrefCode), status(B_OK)
{
    std::string folder = platform::FolderPath(platform::Folder::Settings);
    if (!platform::MakeFolders(folder)) {
        // Leaving here keeps path empty, so the Save in the destructor returns early instead of
        // writing.
        status = B_ENTRY_NOT_FOUND;
        return;
    }
    path = folder + "/" + (name ? name : "");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // path is already set, so a missing file gives an error status here, yet a later Save can
        // still create it.
        status = platform::StatusFromErrno(errno);
        return;
    }
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && data.size() < kMaxFileSize)
        data.insert(data.end(), buf, buf + n);
    ::close(fd);
    status = n < 0 ? platform::StatusFromErrno(errno) : Unflatten(data.data(), data.size());
    what = kPrefCode;
}

TPreferences::~TPreferences() { Save(); }

status_t TPreferences::Save() const
{
    if (path.empty())
        return B_ENTRY_NOT_FOUND;
    std::vector<uint8_t> flat = Flatten();
    std::string tmp = path + ".TMP";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return platform::StatusFromErrno(errno);
    size_t done = 0;
    while (done < flat.size()) {
        ssize_t w = ::write(fd, flat.data() + done, flat.size() - done);
        if (w < 0) {
            // Read errno first: the close and unlink below may overwrite it.
            status_t s = platform::StatusFromErrno(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return s;
        }
        done += size_t(w);
    }
    // Flushed before the rename, so the final name does not come to stand for data not yet on
    // disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return B_IO_ERROR;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        status_t s = platform::StatusFromErrno(errno);
        ::unlink(tmp.c_str());
        return s;
    }
    return B_OK;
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
    // The terminating zero is stored too: "abc" takes 4 bytes, and a null v is stored as "", 1
    // byte.
    return Set(name, StringType, s, std::strlen(s) + 1);
}

status_t TPreferences::SetMessage(const char *name, const platform::Message *v)
{
    std::vector<uint8_t> flat = v ? v->Flatten() : platform::Message().Flatten();
    return Set(name, MessageType, flat.data(), flat.size());
}
