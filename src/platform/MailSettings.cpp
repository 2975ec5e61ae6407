/*
 * Keeps the mail server and sender texts in a key=value file and serves the get and set calls from
 * it. Nothing is cached: a get parses the file into a local MailSettings, and a set does the same,
 * changes its own texts and writes every key out again. These calls check their arguments first,
 * then hold one lock until they return. A set gives up when its read fails, or it would replace
 * texts it never saw with empty ones.
 */
#include "platform/MailSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Folders.h"
#include "platform/Status.h"

namespace {

// Held across both the read and the write of a set. Were it released between them, two sets at
// once could start from the same file and the later write would undo the earlier.
std::mutex gMutex;

struct MailSettings {
    char smtpHost[kMailTextSize] = {};
    mail_pop_account account{};
};

std::string SettingsPath() { return platform::FolderPath(platform::Folder::Settings) + "/mail_settings"; }

// A value ends at its first NUL, CR or LF (so a file with CR LF line ends
// reads as it should) and after kMailTextSize - 1 characters.
void CopyValue(char *to, const char *from, size_t length)
{
    size_t n = 0;
    while (n < length && n < kMailTextSize - 1 && from[n] && from[n] != '\r' && from[n] != '\n')
        ++n;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// A missing file is no error, so the first set can go on from the cleared settings and create it.
int32_t Status(int error) { return error == ENOENT ? B_OK : error == EACCES ? B_PERMISSION_DENIED : B_IO_ERROR; }

// Reads the file into `settings` (cleared first). A missing file is empty
// settings; one that is not a regular file, or can't be read, an error.
int32_t Read(MailSettings &settings)
{
    settings = MailSettings{};
    const std::string path = SettingsPath();
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO; the fstat
    // below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return B_BAD_TYPE;
    }
    std::string text(kMailSettingsFileLimit, '\0');
    size_t have = 0;
    // read may return fewer bytes than asked for, so it is called until the end of the file or a
    // full buffer.
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return B_IO_ERROR;
        }
        if (n == 0)
            break;
        have += size_t(n);
    }
    ::close(fd);
    text.resize(have);

    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The last line may lack its line end; `at` then becomes size + 1, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Only the first '=' splits the line, so a value may hold more of them: "smtp_host=a=b"
        // gives "a=b". The key must match to the letter, spaces included.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const char *value = line.data() + eq + 1;
        const size_t length = line.size() - eq - 1;
        if (key == "smtp_host")
            CopyValue(settings.smtpHost, value, length);
        else if (key == "pop0_real_name")
            CopyValue(settings.account.real_name, value, length);
        else if (key == "pop0_reply_to")
            CopyValue(settings.account.reply_to, value, length);
    }
    return B_OK;
}

// A line end would start a line of its own in the file.
bool HasLineEnd(const char *text, size_t size)
{
    for (size_t i = 0; i < size && text[i]; ++i)
        if (text[i] == '\n' || text[i] == '\r')
            return true;
    return false;
}

// Writes the whole file under a temporary name, then puts it in place.
int32_t Write(const MailSettings &settings)
{
    const std::string path = SettingsPath();
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    const std::string temporary = path + ".new";
    std::string text;
    // Lines that Read skips are not written back, so a new setting needs both a branch there and a
    // call here.
    auto line = [&text](const char *key, const char *value) {
        text += key;
        text += '=';
        text.append(value, ::strnlen(value, kMailTextSize - 1));
        text += '\n';
    };
    line("smtp_host", settings.smtpHost);
    line("pop0_real_name", settings.account.real_name);
    line("pop0_reply_to", settings.account.reply_to);

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return B_IO_ERROR;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    const bool written = done == text.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return B_IO_ERROR;
    }
    return B_OK;
}

}  // namespace

int32_t get_smtp_host(char *host)
{
    if (!host)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> hold(gMutex);
    MailSettings settings;
    const int32_t status = Read(settings);
    // Copied on failure too: Read clears the settings before anything can fail, so the caller then
    // gets an empty host.
    std::memcpy(host, settings.smtpHost, kMailTextSize);
    return status;
}

int32_t set_smtp_host(const char *host, bool)
{
    // Checks the same 127 characters that CopyValue keeps; a line end beyond the cut is never
    // stored and does not matter.
    if (!host || HasLineEnd(host, kMailTextSize - 1))
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> hold(gMutex);
    MailSettings settings;
    if (const int32_t status = Read(settings); status != B_OK)
        return status;
    CopyValue(settings.smtpHost, host, ::strnlen(host, kMailTextSize - 1));
    return Write(settings);
}

int32_t get_pop_account(mail_pop_account *account, long index)
{
    if (!account)
        return B_BAD_VALUE;
    *account = mail_pop_account{};
    if (index != 0)
        return B_BAD_INDEX;
    std::lock_guard<std::mutex> hold(gMutex);
    MailSettings settings;
    const int32_t status = Read(settings);
    if (status == B_OK)
        *account = settings.account;
    return status;
}

int32_t set_pop_account(const mail_pop_account *account, long index, bool)
{
    if (!account)
        return B_BAD_VALUE;
    if (index != 0)
        return B_BAD_INDEX;
    if (HasLineEnd(account->real_name, kMailTextSize - 1) || HasLineEnd(account->reply_to, kMailTextSize - 1))
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> hold(gMutex);
    MailSettings settings;
    if (const int32_t status = Read(settings); status != B_OK)
        return status;
    CopyValue(settings.account.real_name, account->real_name, ::strnlen(account->real_name, kMailTextSize - 1));
    CopyValue(settings.account.reply_to, account->reply_to, ::strnlen(account->reply_to, kMailTextSize - 1));
    return Write(settings);
}

namespace platform {
std::string MailSettingsPath() { return SettingsPath(); }
}  // namespace platform
