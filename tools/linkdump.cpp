// linkdump: prints every frame of a multi-unit link byte stream, one line
// each, with its destination, command name and decoded fields.
//
//     linkdump [FILE]      FILE may be a capture or the line's terminal
//                          device; without it the bytes come from stdin.
//
// Bad frames are reported in line ("checksum or length error at byte N")
// and the stream is followed again from the next good frame, as a unit's
// receiver does. Exit status 0, or 1 when the input cannot be opened.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/RTXDebug.h"

namespace {

// The receive side's log lines ("Checksum error", "We have rephased
// again.") go to standard error, the frames to standard output.
class StderrDevice : public RTXDebugDevice {
public:
    void Reset(int) override {}
    void Newline() override { std::fputc('\n', stderr); }
    void PutString(const char *text) override { std::fputs(text, stderr); }
    void PutChar(char c) override { std::fputc(c, stderr); }
    void PrintStatus(int, int, const char *) override {}
};

void PrintFrame(const RovazUrizPacket &packet)
{
    linkcodec::Message m;
    err::Code status = linkcodec::Decode(packet, &m);
    std::printf("to %u: ", packet.DestID());
    if (status == err::NoError)
        std::printf("%s\n", linkcodec::Format(m).c_str());
    else
        std::printf("%s (%u) malformed, L=%u\n", RovazUriz::CommandName(packet.Command()), packet.Command(),
                    packet.Length());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: linkdump [FILE]\n");
        return 1;
    }
    int fd = argc == 2 ? open(argv[1], O_RDONLY | O_NOCTTY) : 0;
    if (fd < 0) {
        std::fprintf(stderr, "linkdump: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    RTXDebug::DebugDevice(new StderrDevice);  // owned by the debug channel
    RovazUrizPacket packet(0, 0);
    RovazUrizRephaser rephaser;
    unsigned char chunk[4096];
    long offset = 0;
    bool inError = false;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i, ++offset) {
            RovazUrizPacket::Step step = RovazUrizReceiveByte(packet, rephaser, chunk[i], nullptr);
            if (step == RovazUrizPacket::kComplete) {
                PrintFrame(packet);
                packet.Reset();
            } else if (step == RovazUrizPacket::kFailed && !inError) {
                std::printf("checksum or length error at byte %ld\n", offset);
            }
            inError = packet.ErrorFlag() != 0;
        }
    }
    if (fd != 0)
        close(fd);
    std::fflush(stdout);
    RTXDebug::DebugDevice(nullptr);
    return 0;
}
