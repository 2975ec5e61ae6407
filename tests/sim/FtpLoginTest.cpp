// The simulated FTP mount tool's login: the .netrc it reads, and the
// answer of a real FTP server on 127.0.0.1 (pyftpdlib) to it.
#include <gtest/gtest.h>

#include <string>

#include "file/FtpTestServer.h"
#include "sim/FtpLogin.h"

namespace {

using morva::test::FtpTestServer;

TEST(FtpLogin, NetrcNamesTheMachinesLogin)
{
    // A login without a password is still found, with the password empty, but a login key without
    // a name is not. In the fourth case the machine's own entry wins over the default before it,
    // and nothing of the default's password is carried over.
    const struct {
        const char *text;
        const char *machine;
        bool found;
        const char *user, *password;
    } cases[] = {
        {"machine 127.0.0.1 login morva password pw\n", "127.0.0.1", true, "morva", "pw"},
        {"machine 10.0.0.1 login a password b\nmachine 127.0.0.1 login c password d", "127.0.0.1", true, "c", "d"},
        {"machine 10.0.0.1\n  login a\n  password b\n", "127.0.0.1", false, "", ""},
        {"default login anon password x machine 127.0.0.1 login c", "127.0.0.1", true, "c", ""},
        {"machine 127.0.0.1 login", "127.0.0.1", false, "", ""},
        {"", "127.0.0.1", false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Both start empty in each round and are compared even when nothing is found, so a failed
        // search must leave no text in them.
        std::string user, password;
        EXPECT_EQ(sim::FtpLogin::FromNetrc(c.text, c.machine, &user, &password), c.found);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST(FtpLogin, TheServerJudgesTheLogin)
{
    FtpTestServer server;
    // The refusals below count only if a server is there to give them.
    ASSERT_TRUE(server.Running());
    // FTP ends a command at a line break, so the password with one in it would reach the server as
    // two commands if sent unchanged; that login must count as refused.
    const struct {
        const char *what, *user, *password;
        unsigned port;
        bool accepted;
    } cases[] = {
        {"the server's user", FtpTestServer::kUser, FtpTestServer::kPassword, server.Port(), true},
        {"a wrong password", FtpTestServer::kUser, "wrong", server.Port(), false},
        {"an unknown user", "nobody", FtpTestServer::kPassword, server.Port(), false},
        {"a line break in the password", FtpTestServer::kUser, "x\r\nPASS s3cret-pw", server.Port(), false},
        {"no port", FtpTestServer::kUser, FtpTestServer::kPassword, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sim::FtpLogin::Accepted("127.0.0.1", c.port, c.user, c.password), c.accepted) << c.what;
}

}  // namespace
