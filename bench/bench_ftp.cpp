// FTP transfers of the network volume on loopback: a 64 MiB download and
// upload through FTPFileBuffer (32 KiB steps), beside the curl command-line
// tool fetching and storing the same file from the same local server in the
// same run. The server is pyftpdlib on 127.0.0.1 (the tests' server script).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "volume/FTPFileBuffer.h"

#include "PeerMain.h"
#include "volume/FTPTransfer.h"

// Times 64 MiB FTP transfers through FTPFileBuffer and through spawned curl processes against one
// server child process. The server starts on the first TheServer() call, which each benchmark
// makes before its timed loop, and prints its port; a port of 0 means no server, and the
// benchmarks then skip with an error. The buffer benchmarks keep one open connection across their
// iterations, while curl starts and logs in anew each time.
extern char **environ;

namespace {
// 64 << 20 is 67,108,864 bytes, a whole number of the 1 MiB blocks that build the file and of the
// 64 KiB upload pieces, so both loops end exactly on it.
constexpr size_t kFileBytes = 64u << 20;
constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";

struct Server {
    Server()
    {
        root = std::filesystem::temp_directory_path() / ("morva-bench-ftp-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "files");
        {
            // The inner scope closes the stream, and so flushes it, before the server is started.
            std::ofstream big(root / "files" / "big.bin", std::ios::binary);
            std::vector<char> block(1 << 20);
            for (size_t i = 0; i < block.size(); i++)
                block[i] = char(i * 7);
            for (size_t n = 0; n < kFileBytes; n += block.size())
                big.write(block.data(), std::streamsize(block.size()));
        }
        netrc = (root / "netrc").string();
        int fd = ::open(netrc.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string line = std::string("machine 127.0.0.1 login ") + kUser + " password " + kPassword + "\n";
        if (fd >= 0) {
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
        int pipes[2];
        if (::pipe(pipes) != 0)
            return;
        std::string script = std::string(MORVA_SOURCE_DIR) + "/tests/file/scripts/ftp_server.py";
        std::string files = (root / "files").string();
        std::vector<const char *> argv = {"/usr/bin/python3", script.c_str(), files.c_str(), kUser, kPassword, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end. The parent then closes its own
        // copy, or the read below would never see end of file if the child died.
        posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipes[1]);
        std::string out;
        pollfd p{pipes[0], POLLIN, 0};
        // The line may arrive in pieces, so they are gathered until a newline. The 10 s limit
        // applies to each wait, not to the whole loop.
        while (out.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
            char buf[64];
            ssize_t n = ::read(pipes[0], buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        ::close(pipes[0]);
        // For "PORT 2121\n" the number starts at offset 5 and strtoul stops at the newline, giving
        // 2121. Any other output leaves port at 0.
        if (out.rfind("PORT ", 0) == 0)
            port = unsigned(std::strtoul(out.c_str() + 5, nullptr, 10));
    }
    ~Server()
    {
        // pid is still -1 when the pipe could not be made, and kill with -1 would signal every
        // process this user may signal. waitpid reaps the child before its folder is removed.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string Url(const std::string &name) const { return "ftp://127.0.0.1:" + std::to_string(port) + "/" + name; }
    std::filesystem::path root;
    std::string netrc;
    pid_t pid = -1;
    unsigned port = 0;
};

Server &TheServer()
{
    static Server server;
    return server;
}

struct Connection {
    Connection()
    {
        FTPInitLibrary(&lib);
        FTPInitConnectionInfo(&lib, &conn, 32768);
        conn.host = "127.0.0.1";
        conn.port = TheServer().port;
        conn.user = kUser;
        conn.pass = kPassword;
        // With port 0 the && stops before FTPOpenHost, so no connection is tried.
        ok = TheServer().port != 0 && FTPOpenHost(&conn) == 0;
    }
    ~Connection() { FTPCloseHost(&conn); }
    FTPLibraryInfo lib;
    FTPConnectionInfo conn;
    bool ok = false;
};

void BM_FTPFileBufferDownload(benchmark::State &state)
{
    Connection c;
    if (!c.ok) {
        state.SkipWithError("no local FTP server");
        return;
    }
    std::vector<char> buf(32768);
    for (auto _ : state) {
        FTPFileBuffer file("big.bin", FileBuffer::kRead, &c.conn);
        size_t total = 0;
        int done = 0;
        if (file.Open(false) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        // Ends on an error as well as at end of file; an early error shows up as a short count
        // below.
        while (file.Read(buf.data(), int(buf.size()), &done) == 0 && done > 0)
            total += size_t(done);
        (void)file.Close();  // a download's close has nothing to write; the count judges it
        if (total != kFileBytes)
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_FTPFileBufferUpload(benchmark::State &state)
{
    Connection c;
    if (!c.ok) {
        state.SkipWithError("no local FTP server");
        return;
    }
    std::vector<char> buf(65536, 'u');
    for (auto _ : state) {
        FTPFileBuffer file("up.bin", FileBuffer::kWrite, &c.conn);
        if (file.Open(false) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        int done = 0;
        bool written = true;
        for (size_t n = 0; written && n < kFileBytes; n += buf.size())
            written = file.Write(buf.data(), int(buf.size()), &done) == 0;
        // Close stands first in the condition so that it runs even after a failed write.
        if (file.Close() != 0 || !written)
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

// The curl tool on the same server, active mode like the buffer.
int Curl(const std::vector<std::string> &args)
{
    // The login comes from the netrc file, so the URLs carry none. -s hides the progress meter
    // while -S still prints errors.
    std::vector<std::string> all = {"curl", "-s", "-S", "-P", "-", "--netrc-file", TheServer().netrc};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The loop takes references because argv points into the strings held by all, which must not
    // change until the spawn.
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A curl ended by a signal has no exit status and yields -1, as a failed spawn does; the
    // callers only test for non-zero.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CurlDownload(benchmark::State &state)
{
    if (TheServer().port == 0) {
        state.SkipWithError("no local FTP server");
        return;
    }
    for (auto _ : state) {
        if (Curl({"-o", "/dev/null", TheServer().Url("big.bin")}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_CurlUpload(benchmark::State &state)
{
    if (TheServer().port == 0) {
        state.SkipWithError("no local FTP server");
        return;
    }
    std::string source = (TheServer().root / "files" / "big.bin").string();
    for (auto _ : state) {
        if (Curl({"-T", source, TheServer().Url("curlup.bin")}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
}  // namespace

// Wall time is used because much of the work runs in the server and curl processes, whose CPU time
// the benchmark's own thread does not show.
BENCHMARK(BM_FTPFileBufferDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FTPFileBufferUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char **argv)
{
    // The strings must match the registered function names, so renaming a benchmark means changing
    // them here too.
    return peerrun::Main(argc, argv,
                         {
                             {"FTP download / curl", "BM_FTPFileBufferDownload", "BM_CurlDownload", 1.5},
                             {"FTP upload / curl", "BM_FTPFileBufferUpload", "BM_CurlUpload", 1.5},
                         });
}
