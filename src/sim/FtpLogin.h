// The login a simulated FTP mount tool tries before it mounts: a real
// control connection to an FTP server on this machine, USER and PASS, and
// QUIT. Only the server's answer decides; nothing else is transferred.
#pragma once

#include <string>

namespace sim {

class FtpLogin {
public:
    // The server at `address`:`port` (a dotted IPv4 address) takes the
    // login. A server that cannot be reached, stops answering within
    // `timeoutMs` or refuses the user or the password does not.
    static bool Accepted(const std::string &address, unsigned port, const std::string &user,
                         const std::string &password, int timeoutMs = 5000);

    // The login and password of `machine` in a .netrc text ("machine M
    // login U password P", words split by white space); false when the
    // text names no such machine.
    static bool FromNetrc(const std::string &text, const std::string &machine, std::string *user,
                          std::string *password);
};

}  // namespace sim
