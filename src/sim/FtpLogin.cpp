/*
 * Tries a user and password on an FTP server over a real control connection, and finds such a pair
 * in .netrc text. Accepted runs the dialogue in strict turns, one reply read after each command,
 * through a Control that owns the socket and keeps bytes received ahead of need. A failed
 * connection, send or read ends as a refusal, with no separate error.
 */
#include "sim/FtpLogin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

// One control connection, closed when it ends.
class Control {
public:
    // Leaves fd at -1 on a bad port, an address that is not dotted IPv4 or a failed connect; Open
    // must be checked before anything is sent.
    Control(const std::string &address, unsigned port, int timeoutMs) : timeoutMs(timeoutMs)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        if (port == 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
            return;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Control()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    bool Open() const { return fd >= 0; }

    bool Send(const std::string &line)
    {
        const std::string out = line + "\r\n";
        size_t done = 0;
        while (done < out.size()) {
            // MSG_NOSIGNAL makes a connection closed by the server a failed send instead of a
            // SIGPIPE that would end the process.
            ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // The code of the server's next reply (a multi-line reply read to its
    // last line), or -1 when none comes.
    int Reply()
    {
        std::string line;
        int code = -1;
        for (;;) {
            if (!ReadLine(&line) || line.size() < 3)
                return -1;
            const bool digits = std::isdigit(static_cast<unsigned char>(line[0])) &&
                                std::isdigit(static_cast<unsigned char>(line[1])) &&
                                std::isdigit(static_cast<unsigned char>(line[2]));
            if (!digits)
                continue;
            const int got = std::atoi(line.substr(0, 3).c_str());
            if (code < 0)
                code = got;
            // "230-Welcome" sets the code but does not end the reply; "230 Done" does. Lines
            // between them without three leading digits, or with another code, are passed over.
            if (got == code && (line.size() == 3 || line[3] == ' '))
                return code;
        }
    }

private:
    bool ReadLine(std::string *line)
    {
        line->clear();
        for (;;) {
            size_t end = pending.find('\n');
            if (end != std::string::npos) {
                *line = pending.substr(0, end);
                // Bytes after the newline stay in `pending` for the next call, as one recv may
                // bring several lines.
                pending.erase(0, end + 1);
                if (!line->empty() && line->back() == '\r')
                    line->pop_back();
                return true;
            }
            // A reply line longer than this is no FTP reply.
            if (pending.size() > 4096)
                return false;
            pollfd p{fd, POLLIN, 0};
            // The timeout covers each wait for more bytes, not the whole reply.
            if (::poll(&p, 1, timeoutMs) != 1)
                return false;
            char buf[512];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            pending.append(buf, size_t(n));
        }
    }

    int fd = -1;
    int timeoutMs;
    std::string pending;
};

}  // namespace

bool FtpLogin::Accepted(const std::string &address, unsigned port, const std::string &user, const std::string &password,
                        int timeoutMs)
{
    // A line break inside either value would end the command early and send the remainder as
    // another command.
    if (user.find_first_of("\r\n") != std::string::npos || password.find_first_of("\r\n") != std::string::npos)
        return false;
    Control c(address, port, timeoutMs);
    // The server speaks first: its 220 greeting must be read before USER, or it would be taken for
    // the reply to USER.
    if (!c.Open() || c.Reply() != 220 || !c.Send("USER " + user))
        return false;
    int code = c.Reply();
    // 331 asks for a password. A server that answers USER with 230 has already accepted the login,
    // and PASS is not sent.
    if (code == 331) {
        if (!c.Send("PASS " + password))
            return false;
        code = c.Reply();
    }
    if (c.Send("QUIT"))
        (void)c.Reply();  // the goodbye changes nothing
    return code == 230;
}

bool FtpLogin::FromNetrc(const std::string &text, const std::string &machine, std::string *user, std::string *password)
{
    std::istringstream words(text);
    std::string word, current;
    bool found = false;
    // Words are taken in pairs, keyword and value, except "default", which stands alone and ends
    // the current machine's entry. With "machine a login u password p", asking for "a" gives u and
    // p. Only a login sets `found`; a password alone still returns false.
    while (words >> word) {
        std::string value;
        if (word == "default") {
            current = "";
            continue;
        }
        if (!(words >> value))
            break;
        if (word == "machine") {
            current = value;
        } else if (current == machine && word == "login") {
            *user = value;
            found = true;
        } else if (current == machine && word == "password") {
            *password = value;
        }
    }
    return found;
}

}  // namespace sim
