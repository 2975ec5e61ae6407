// The terminal as keyboard: what the parser makes of typed bytes, and the
// terminal's settings under a pseudo-terminal — raw while the keyboard
// runs, back as they were after Stop and after a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/RawKeys.h"
#include "platform/TerminalKeyboard.h"

using platform::TerminalKeyParser;
using platform::TerminalStroke;

namespace {

using platform::TerminalCommand;
using platform::TerminalLocate;

// These four builders each fill one part of a stroke and leave the others at their neutral values,
// so comparing whole strokes also shows that no other kind of key was reported. Raw takes a second
// number for keys pressed together: ctrl-r is Raw(94, 96), a single key leaves it 0.
TerminalStroke Raw(int a, int b = 0) { return TerminalStroke{{a, b}, 0, TerminalLocate::None}; }
TerminalStroke Panel(unsigned key) { return TerminalStroke{{0, 0}, key, TerminalLocate::None}; }
TerminalStroke Locate(TerminalLocate which) { return TerminalStroke{{0, 0}, 0, which}; }
TerminalStroke Command(TerminalCommand which) { return TerminalStroke{{0, 0}, 0, TerminalLocate::None, which}; }

// Uses a new parser for each call, so no half-read sequence carries over between cases. The final
// Flush marks the end of input: a lone escape could still open a sequence, and only then comes out
// as the escape key.
std::vector<TerminalStroke> Parse(const std::string &bytes)
{
    TerminalKeyParser parser;
    std::vector<TerminalStroke> out;
    parser.Feed(bytes.data(), bytes.size(), &out);
    parser.Flush(&out);
    return out;
}

TEST(TerminalKeyParser, KeysAndSequencesBecomeTheirStrokes)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<TerminalStroke> strokes;
    };
    // A hex escape in a literal takes in every hex digit after it, so a byte followed by a digit
    // or by a letter from a to f needs the literal split. The strings are built from C literals
    // and would end at a zero byte.
    const Case cases[] = {
        {"space is play", " ", {Raw(94)}},
        {"ctrl-r is play and record together", "\x12", {Raw(94, 96)}},
        {"ctrl-s, ctrl-w, ctrl-f, ctrl-e", "\x13\x17\x06\x05", {Raw(103), Raw(92), Raw(102), Raw(105)}},
        {"ctrl-a and ctrl-x are panel keys", "\x01\x18", {Panel(170), Panel(83)}},
        {"ctrl-t, ctrl-p, ctrl-n, ctrl-z are the locate keys",
         "\x14\x10\x0e\x1a",
         {Locate(TerminalLocate::RecordIn), Locate(TerminalLocate::Previous), Locate(TerminalLocate::Next),
          Locate(TerminalLocate::Zero)}},
        {"ctrl-v dumps the overview levels", "\x16", {Command(TerminalCommand::LevelDump)}},
        {"ctrl-g writes the screen", "\x07", {Command(TerminalCommand::ScreenShot)}},
        {"letters either case", "qA", {Raw(39), Raw(60)}},
        {"digits are the keypad's", "0159", {Raw(100), Raw(88), Raw(73), Raw(57)}},
        {"F1 in two spellings, F5, F12", "\x1bOP\x1b[11~\x1b[15~\x1b[24~", {Raw(2), Raw(2), Raw(6), Raw(13)}},
        {"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {Raw(87), Raw(98), Raw(97), Raw(99)}},
        {"lone escape is the escape key", "\x1b", {Raw(1)}},
        {"escape then a letter", "\x1bq", {Raw(1), Raw(39)}},
        {"unknown sequence and characters dropped", "\x1b[1;5A\x02!", {}},
        {"enter either way", "\r\n", {Raw(71), Raw(71)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Parse(c.bytes), c.strokes) << c.name;
}

TEST(TerminalKeyParser, ASequenceSplitAcrossReadsWaitsForItsEnd)
{
    TerminalKeyParser parser;
    std::vector<TerminalStroke> out;
    // The lengths are given by hand and leave out the closing zero. Escape, [ and 2 are three
    // bytes; 4 and ~ complete the F12 sequence of the table above, hence Raw(13).
    parser.Feed("\x1b[2", 3, &out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parser.Pending());
    parser.Feed("4~", 2, &out);
    EXPECT_EQ(out, std::vector<TerminalStroke>{Raw(13)});
    EXPECT_FALSE(parser.Pending());
}

// Compares the input, output and local flags and two control characters; c_cflag and the rest of
// c_cc take no part.
bool SameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VSUSP] == b.c_cc[VSUSP];
}

// Owns both ends and closes them once, so it must not be copied. The slave end stays open for the
// whole test, which lets Settings read the terminal after the keyboard has stopped or its process
// has died.
struct Pty {
    int master = -1, slave = -1;
    Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty()
    {
        close(master);
        close(slave);
    }
    termios Settings() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

TEST(TerminalKeyboard, WithoutATerminalNothingStarts)
{
    // A pipe end is a valid descriptor but no terminal, so the refusal is about the kind of
    // descriptor and not a bad number.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform::TerminalKeyboard keyboard;
    EXPECT_FALSE(keyboard.Start(fds[0], {}));
    EXPECT_FALSE(keyboard.Running());
    close(fds[0]);
    close(fds[1]);
}

TEST(TerminalKeyboard, RawWhileRunningKeysArriveAndStopRestores)
{
    Pty pty;
    const termios before = pty.Settings();
    std::mutex m;
    std::vector<std::pair<uint32_t, int>> keys;
    std::vector<std::pair<uint32_t, unsigned>> panel;
    std::vector<TerminalLocate> locates;
    // Declared after the mutex and the vectors the sinks write to, so a failed assertion that
    // leaves the test early destroys the keyboard before them.
    platform::TerminalKeyboard keyboard;
    platform::TerminalKeyboard::Sinks sinks;
    sinks.rawKey = [&](uint32_t what, int raw) {
        // Pulses are not keystrokes and would upset the exact list of keys expected below.
        if (what == platform::kPulseMessage)
            return;
        std::lock_guard<std::mutex> g(m);
        keys.emplace_back(what, raw);
    };
    sinks.panelKey = [&](uint32_t type, unsigned key) {
        std::lock_guard<std::mutex> g(m);
        panel.emplace_back(type, key);
    };
    sinks.locate = [&](TerminalLocate which) {
        std::lock_guard<std::mutex> g(m);
        locates.push_back(which);
    };
    ASSERT_TRUE(keyboard.Start(pty.slave, sinks));
    const termios raw = pty.Settings();
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    // Signals from the terminal stay on while echo and line editing are off. With ISIG set, a
    // suspend character left at ctrl-z would stop the process instead of arriving as a locate key.
    EXPECT_TRUE(raw.c_lflag & ISIG);

    // Bytes written to the master arrive at the slave as if typed. Ctrl-r gives two presses and
    // two releases, ctrl-a one panel press and release, ctrl-t one locate: the 4, 2 and 1 the loop
    // waits for.
    ASSERT_EQ(write(pty.master, "\x12\x01\x14", 3), 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m);
            if (keys.size() >= 4 && panel.size() >= 2 && !locates.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "keys did not arrive";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The vectors are read without the lock from here on, so the keyboard has to be stopped first.
    keyboard.Stop();
    using K = std::vector<std::pair<uint32_t, int>>;
    // Keys pressed together are released in reverse order: 94 and 96 go down, then 96 and 94 come
    // up.
    EXPECT_EQ(keys, (K{{platform::kKeyDownMessage, 94},
                       {platform::kKeyDownMessage, 96},
                       {platform::kKeyUpMessage, 96},
                       {platform::kKeyUpMessage, 94}}));
    EXPECT_EQ(panel, (std::vector<std::pair<uint32_t, unsigned>>{{1, 170}, {2, 170}}));
    EXPECT_EQ(locates, std::vector<TerminalLocate>{TerminalLocate::RecordIn});
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

// A program that dies of a fatal signal with the keyboard running leaves
// the terminal as it found it.
TEST(TerminalKeyboard, ACrashRestoresTheTerminal)
{
    Pty pty;
    const termios before = pty.Settings();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGABRT, SIG_DFL);  // no other handler in the way
        platform::TerminalKeyboard keyboard;
        // The child leaves with _exit so that it runs none of the test program's exit work; status
        // 3 shows up in the parent's message.
        if (!keyboard.Start(pty.slave, {}))
            _exit(3);
        // No destructor runs on abort, so the keyboard's own clean-up cannot be what restores the
        // terminal.
        abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    // The settings must come back without hiding the crash: the parent still sees death by
    // SIGABRT. The settings belong to the terminal and not to the process, so the parent can check
    // them through its own slave end.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

}  // namespace
