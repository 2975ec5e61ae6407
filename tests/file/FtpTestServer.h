// A real FTP server (pyftpdlib) on 127.0.0.1 for the duration of a test:
// it serves a temporary folder with one user on a free port and is killed
// when the object ends. It may serve a folder of the test's choice instead,
// and cut every upload short (see the script's "keep:<n>" and "fail:<n>").
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "file/NetServer.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace morva::test {

class FtpTestServer {
public:
    static constexpr const char *kUser = "morva";
    static constexpr const char *kPassword = "s3cret-pw";

    FtpTestServer() : FtpTestServer(std::string()) {}
    explicit FtpTestServer(const std::string &served, const std::string &cut = "")
    {
        if (!served.empty())
            folder = served;
        std::string script = std::string(MORVA_SOURCE_DIR) + "/tests/file/scripts/ftp_server.py";
        std::vector<std::string> argv{"/usr/bin/python3", script, Root(), kUser, kPassword};
        if (!cut.empty())
            argv.push_back(cut);
        process = std::make_unique<ChildProcess>(argv);
        if (!process->WaitForOutput("PORT ", 10000) || !process->WaitForOutput("\n", 2000))
            return;
        const std::string &out = process->Output();
        size_t at = out.find("PORT ");
        port = unsigned(std::strtoul(out.c_str() + at + 5, nullptr, 10));
    }

    bool Running() const { return port != 0; }
    unsigned Port() const { return port; }
    // The host path of a file the server serves.
    std::string operator/(const std::string &name) const { return Root() + "/" + name; }
    const std::string &Root() const { return folder.empty() ? root.Path() : folder; }
    // The server prints "QUIT" for each session its client closes; waits
    // (a give-up bound only) until the output holds `needle`.
    bool WaitForOutput(const std::string &needle, int timeoutMs = 30000)
    {
        return process->WaitForOutput(needle, timeoutMs);
    }
    const std::string &Output() const { return process->Output(); }

private:
    TempDir root{"morva-ftp"};
    std::string folder;  // the folder served instead of root, when given
    std::unique_ptr<ChildProcess> process;
    unsigned port = 0;
};

// Gives a network volume's server the test server's FTP log-in on
// loopback, with its data and log-in marked valid.
inline void UseFtpTestServer(NetServer *s)
{
    s->ValidDataFlag(1);
    s->ValidUserLoginFlag(1);
    s->Protocol(1);
    (void)s->ServerIP("127.0.0.1");
    s->UserName(FtpTestServer::kUser);
    s->UserPassword(FtpTestServer::kPassword);
}

}  // namespace morva::test
