// linkdump reads a stream the codec wrote and prints each frame by name
// with its fields.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"
#include "support/TempHome.h"

namespace {

// Its standard output; the log lines on standard error are dropped
// unless `withLog`.
std::string RunLinkdump(const std::string &path, int status = 0, bool withLog = false)
{
    std::string command = std::string(LINKDUMP_EXE) + " " + path + (withLog ? " 2>&1" : " 2>/dev/null");
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char line[512];
    // fgets hands over at most 511 characters at a time, so a longer line arrives in pieces that
    // the append joins. If popen failed, the result is empty and no exit status is checked.
    while (pipe && fgets(line, sizeof line, pipe))
        out += line;
    if (pipe) {
        // pclose waits for the program and returns a wait status, from which WEXITSTATUS takes the
        // exit code.
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), status);
    }
    return out;
}

void Append(std::string &stream, const linkcodec::Message &m)
{
    RovazUrizPacket p(0, 0);
    // A failed ASSERT leaves only this helper; the calling test goes on without the frame.
    ASSERT_EQ(linkcodec::Encode(m, p), err::NoError);
    stream.append(reinterpret_cast<const char *>(p.Data()), p.PacketSize());
}

TEST(LinkDump, PrintsEveryFrameWithItsNameAndFields)
{
    std::string stream;
    linkcodec::Message cue;
    cue.command = 18;
    // Too large for 32 bits, so a position cut to that width would print as 0.
    cue.value[0] = 1LL << 32;
    Append(stream, cue);
    linkcodec::Message name;
    name.dest = 3;
    name.command = 50;
    name.value[0] = 1000;
    name.text = "Verse";
    Append(stream, name);
    linkcodec::Message param;
    param.command = 26;
    param.value[0] = 22;
    param.value[1] = -1;
    param.value[2] = -2;
    param.value[3] = 1;
    param.text = "OUT";
    Append(stream, param);
    std::string bad = stream.substr(0, 9);  // the cue frame with its checksum spoilt
    bad[8] = char(bad[8] ^ 1);
    stream += bad;
    linkcodec::Message poll;
    poll.dest = 2;
    poll.command = 9;
    poll.value[0] = 200;
    // The poll is well formed yet has no line in the expected output; printing resumes with the
    // stop frame after it.
    Append(stream, poll);  // only restores the framing
    linkcodec::Message stop;
    stop.command = 11;
    stop.value[0] = 16;
    Append(stream, stop);

    morva::test::TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before linkdump opens it.
    std::ofstream(dir / "link.bin", std::ios::binary) << stream;
    EXPECT_EQ(RunLinkdump(dir / "link.bin"), "to 0: CUE_SLAVES position=4294967296\n"
                                             "to 3: NAME_PROJECT project=1000 name=\"Verse\"\n"
                                             "to 0: SET_PARAMETER parameter=22 position=-1 id=-2 type=1 name=\"OUT\"\n"
                                             "checksum or length error at byte 51\n"
                                             "to 0: SYNCHRONOUS_STOP position=16\n");
}

TEST(LinkDump, MissingInputIsAnError)
{
    // The message goes to standard error, so withLog has to be true for it to be captured.
    std::string out = RunLinkdump("/nonexistent/link.bin", 1, true);
    EXPECT_NE(out.find("linkdump: /nonexistent/link.bin:"), std::string::npos) << out;
}

}  // namespace
