/*
 * Sets up the pair in the order the calls depend on: open the master, grant and unlock the slave,
 * look up its name, open it, make it raw, then switch the master alone to non-blocking. Any
 * failing step goes through one clean-up path.
 */
#include "sim/RawPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

bool OpenRawPty(int *master, int *slave, std::string *path, std::string *error)
{
    *master = *slave = -1;
    // The reason is read before the closes, which may overwrite errno. Both descriptors end at -1,
    // so a caller's own clean-up does not close them twice.
    auto fail = [&](const char *what) {
        *error = std::string(what) + ": " + std::strerror(errno);
        for (int *fd : {master, slave}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        return false;
    };
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0)
        return fail("posix_openpt");
    if (grantpt(*master) != 0 || unlockpt(*master) != 0)
        return fail("grantpt");
    char name[128] = {};
    if (ptsname_r(*master, name, sizeof name) != 0)
        return fail("ptsname");
    *slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*slave < 0)
        return fail("open");
    termios t{};
    if (tcgetattr(*slave, &t) != 0)
        return fail("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(*slave, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    if (fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK) != 0)
        return fail("fcntl");
    *path = name;
    return true;
}

}  // namespace sim
