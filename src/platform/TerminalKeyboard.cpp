#include "platform/TerminalKeyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/RawKeys.h"

namespace platform {

namespace {

// Raw key codes of the keyboard the recorder reads (platform/RawKeys.h).
enum : int {
    kRawEscape = 1,
    kRawF1 = 2,
    kRawBackquote = 17,
    kRawMinus = 28,
    kRawEquals = 29,
    kRawBackspace = 30,
    kRawInsert = 31,
    kRawHome = 32,
    kRawPageUp = 33,
    kRawPadMinus = 37,
    kRawTab = 38,
    kRawLeftBracket = 49,
    kRawRightBracket = 50,
    kRawBackslash = 51,
    kRawDelete = 52,
    kRawEnd = 53,
    kRawPageDown = 54,
    kRawPadPlus = 58,
    kRawSemicolon = 69,
    kRawQuote = 70,
    kRawEnter = 71,
    kRawComma = 83,
    kRawPeriod = 84,
    kRawSlash = 85,
    kRawUp = 87,
    kRawRightControl = 96,
    kRawSpace = 94,
    kRawLeft = 97,
    kRawDown = 98,
    kRawRight = 99,
    kRawLeftLogo = 102,
    kRawRightLogo = 103,
};

// Panel keys the keyboard has no key for.
enum : unsigned { kPanelRecClear = 83, kPanelArmAll = 170 };

constexpr TerminalStroke Raw(int a, int b = 0) { return TerminalStroke{{a, b}, 0, TerminalLocate::None}; }
constexpr TerminalStroke Panel(unsigned key) { return TerminalStroke{{0, 0}, key, TerminalLocate::None}; }
constexpr TerminalStroke Locate(TerminalLocate which) { return TerminalStroke{{0, 0}, 0, which}; }
constexpr TerminalStroke Command(TerminalCommand which)
{
    return TerminalStroke{{0, 0}, 0, TerminalLocate::None, which};
}

struct Sequence {
    const char *bytes;
    TerminalStroke stroke;
};

// Escape sequences of the common terminals (xterm and its kin, the Linux
// console, rxvt): cursor keys, the editing block and F1 to F12.
const Sequence kSequences[] = {
    {"\x1b[A", Raw(kRawUp)},       {"\x1b[B", Raw(kRawDown)},      {"\x1b[C", Raw(kRawRight)},
    {"\x1b[D", Raw(kRawLeft)},     {"\x1bOA", Raw(kRawUp)},        {"\x1bOB", Raw(kRawDown)},
    {"\x1bOC", Raw(kRawRight)},    {"\x1bOD", Raw(kRawLeft)},      {"\x1b[2~", Raw(kRawInsert)},
    {"\x1b[3~", Raw(kRawDelete)},  {"\x1b[5~", Raw(kRawPageUp)},   {"\x1b[6~", Raw(kRawPageDown)},
    {"\x1b[H", Raw(kRawHome)},     {"\x1b[1~", Raw(kRawHome)},     {"\x1bOH", Raw(kRawHome)},
    {"\x1b[F", Raw(kRawEnd)},      {"\x1b[4~", Raw(kRawEnd)},      {"\x1bOF", Raw(kRawEnd)},
    {"\x1bOP", Raw(kRawF1)},       {"\x1bOQ", Raw(kRawF1 + 1)},    {"\x1bOR", Raw(kRawF1 + 2)},
    {"\x1bOS", Raw(kRawF1 + 3)},   {"\x1b[11~", Raw(kRawF1)},      {"\x1b[12~", Raw(kRawF1 + 1)},
    {"\x1b[13~", Raw(kRawF1 + 2)}, {"\x1b[14~", Raw(kRawF1 + 3)},  {"\x1b[[A", Raw(kRawF1)},
    {"\x1b[[B", Raw(kRawF1 + 1)},  {"\x1b[[C", Raw(kRawF1 + 2)},   {"\x1b[[D", Raw(kRawF1 + 3)},
    {"\x1b[[E", Raw(kRawF1 + 4)},  {"\x1b[15~", Raw(kRawF1 + 4)},  {"\x1b[17~", Raw(kRawF1 + 5)},
    {"\x1b[18~", Raw(kRawF1 + 6)}, {"\x1b[19~", Raw(kRawF1 + 7)},  {"\x1b[20~", Raw(kRawF1 + 8)},
    {"\x1b[21~", Raw(kRawF1 + 9)}, {"\x1b[23~", Raw(kRawF1 + 10)}, {"\x1b[24~", Raw(kRawF1 + 11)},
};

// Control letters for the keys a terminal cannot send alone. RECORD is a
// chord: PLAY goes down first, so the record start sees PLAY held in
// either record mode and no delayed play is left behind.
struct ControlKey {
    char letter;
    TerminalStroke stroke;
};
const ControlKey kControlKeys[] = {
    {'R', Raw(kRawSpace, kRawRightControl)},      // PLAY + RECORD
    {'S', Raw(kRawRightLogo)},                    // STOP
    {'W', Raw(platform::kRawLeftControl)},        // REWIND
    {'F', Raw(kRawLeftLogo)},                     // FASTFWD
    {'E', Raw(platform::kRawExtra)},              // SAFE
    {'A', Panel(kPanelArmAll)},                   // ARM_ALL
    {'X', Panel(kPanelRecClear)},                 // REC CLEAR
    {'T', Locate(TerminalLocate::RecordIn)},      // to the take's start
    {'P', Locate(TerminalLocate::Previous)},      // previous locate point
    {'N', Locate(TerminalLocate::Next)},          // next locate point
    {'Z', Locate(TerminalLocate::Zero)},          // zero
    {'V', Command(TerminalCommand::LevelDump)},   // the overview levels to the log
    {'G', Command(TerminalCommand::ScreenShot)},  // the composed screen to screen.png
};

// Letters by their place on the keyboard: the raw code of A to Z.
constexpr int kLetterRaw[26] = {60, 80, 78, 62, 41, 63, 64, 65, 46, 66, 67, 68, 82,
                                81, 47, 48, 39, 42, 61, 43, 45, 79, 40, 77, 44, 76};
// Typed digits are the keypad's digits (the panel's digit keys): 0 to 9.
constexpr int kDigitRaw[10] = {100, 88, 89, 90, 72, 73, 74, 55, 56, 57};

struct Punctuation {
    char c;
    int raw;
};
const Punctuation kPunctuation[] = {
    {' ', kRawSpace},        {'\r', kRawEnter},     {'\n', kRawEnter},      {'\t', kRawTab},
    {'\x7f', kRawBackspace}, {'\b', kRawBackspace}, {'`', kRawBackquote},   {'-', kRawPadMinus},
    {'+', kRawPadPlus},      {'=', kRawEquals},     {'[', kRawLeftBracket}, {']', kRawRightBracket},
    {'\\', kRawBackslash},   {';', kRawSemicolon},  {'\'', kRawQuote},      {',', kRawComma},
    {'.', kRawPeriod},       {'/', kRawSlash},      {'_', kRawMinus},
};

bool CharacterStroke(unsigned char c, TerminalStroke *stroke)
{
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') {
        *stroke = Raw(kLetterRaw[c - 'A']);
        return true;
    }
    if (c >= '0' && c <= '9') {
        *stroke = Raw(kDigitRaw[c - '0']);
        return true;
    }
    for (const ControlKey &k : kControlKeys)
        if (c == (unsigned char)(k.letter & 0x1f)) {
            *stroke = k.stroke;
            return true;
        }
    for (const Punctuation &p : kPunctuation)
        if (c == (unsigned char)p.c) {
            *stroke = Raw(p.raw);
            return true;
        }
    return false;
}

// The length of the escape sequence at the head of `s` (which starts with
// Escape), or 0 when it is not complete yet.
size_t SequenceLength(const std::string &s)
{
    if (s.size() < 2)
        return 0;
    if (s[1] == 'O')
        return s.size() >= 3 ? 3 : 0;
    if (s[1] != '[')
        return 1;  // Escape followed by another key: the Escape key alone
    if (s.size() >= 3 && s[2] == '[')
        return s.size() >= 4 ? 4 : 0;
    for (size_t i = 2; i < s.size(); ++i) {
        const unsigned char c = (unsigned char)s[i];
        if (c >= 0x40 && c <= 0x7e)
            return i + 1;
        if (c < 0x20 || c > 0x3f)
            return i;  // broken off: drop what came so far
    }
    return 0;
}

// ---- the terminal's settings, restorable from a signal handler ----------
struct termios gSaved;
std::atomic<int> gRawFd{-1};
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction gOldFatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];
struct sigaction gOldStop, gOldCont;
bool gAtExitInstalled = false;

void RestoreTerminal()
{
    const int fd = gRawFd.load();
    if (fd >= 0)
        tcsetattr(fd, TCSANOW, &gSaved);
}

void RawSettings(struct termios *t)
{
    t->c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    t->c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    t->c_lflag |= ISIG;  // Ctrl-C still asks the program to quit
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    t->c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z is not a stop here
    t->c_cc[VQUIT] = _POSIX_VDISABLE;
}

void ApplyRaw()
{
    const int fd = gRawFd.load();
    if (fd < 0)
        return;
    struct termios raw = gSaved;
    RawSettings(&raw);
    tcsetattr(fd, TCSANOW, &raw);
}

// A fatal signal: the terminal's settings go back, then the handler that
// was there before takes the signal: raised again, it waits until this
// handler returns, so a crash report or core dump is not lost.
void OnFatalSignal(int sig)
{
    RestoreTerminal();
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        if (kFatalSignals[i] == sig)
            sigaction(sig, &gOldFatal[i], nullptr);
    raise(sig);
}

void OnStopSignal(int)
{
    RestoreTerminal();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, nullptr);
    raise(SIGTSTP);
}

void OnContinue(int)
{
    ApplyRaw();
    struct sigaction stop = {};
    stop.sa_handler = OnStopSignal;
    sigaction(SIGTSTP, &stop, nullptr);
}

void InstallHandlers()
{
    struct sigaction fatal = {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        sigaction(kFatalSignals[i], &fatal, &gOldFatal[i]);
    struct sigaction stop = {};
    stop.sa_handler = OnStopSignal;
    sigaction(SIGTSTP, &stop, &gOldStop);
    struct sigaction cont = {};
    cont.sa_handler = OnContinue;
    sigaction(SIGCONT, &cont, &gOldCont);
    if (!gAtExitInstalled) {
        gAtExitInstalled = true;
        std::atexit(RestoreTerminal);
    }
}

void RemoveHandlers()
{
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        sigaction(kFatalSignals[i], &gOldFatal[i], nullptr);
    sigaction(SIGTSTP, &gOldStop, nullptr);
    sigaction(SIGCONT, &gOldCont, nullptr);
}

// A program started in the background leaves its controlling terminal to
// the foreground job: changing the settings would stop this process.
bool InBackground(int terminal)
{
    const pid_t foreground = tcgetpgrp(terminal);
    return foreground != -1 && foreground != getpgrp();
}

constexpr int kPulseMillis = 100;
// An Escape that nothing follows within this time is the Escape key.
constexpr int kEscapeMillis = 30;

}  // namespace

// ---- the parser --------------------------------------------------------------

void TerminalKeyParser::Feed(const char *bytes, size_t size, std::vector<TerminalStroke> *out)
{
    pending.append(bytes, size);
    while (!pending.empty()) {
        const size_t used = Take(false, out);
        if (used == 0)
            return;
        pending.erase(0, used);
    }
}

void TerminalKeyParser::Flush(std::vector<TerminalStroke> *out)
{
    while (!pending.empty())
        pending.erase(0, Take(true, out));
}

size_t TerminalKeyParser::Take(bool flushing, std::vector<TerminalStroke> *out)
{
    if (pending[0] != '\x1b') {
        TerminalStroke stroke;
        if (CharacterStroke((unsigned char)pending[0], &stroke))
            out->push_back(stroke);
        return 1;
    }
    size_t length = SequenceLength(pending);
    if (length == 0) {
        if (!flushing)
            return 0;
        // What stands is all there is: a lone Escape is the key, a cut-off
        // sequence is dropped.
        if (pending.size() == 1)
            out->push_back(Raw(kRawEscape));
        return pending.size();
    }
    if (length == 1) {
        out->push_back(Raw(kRawEscape));
        return 1;
    }
    const std::string sequence = pending.substr(0, length);
    for (const Sequence &s : kSequences)
        if (sequence == s.bytes) {
            out->push_back(s.stroke);
            break;
        }
    return length;
}

// One log line (the log cuts a line, its stamp included, at 300
// characters): each key and, after a blank, what it does.
const char *TerminalKeyHelp()
{
    return "Keyboard: Space play, Ctrl-R record, Ctrl-S stop, Ctrl-T to the take, Ctrl-P previous point, "
           "Ctrl-N next point, Ctrl-Z to zero, Ctrl-W rewind, Ctrl-F forward, F1-F12 arm track 1-12, "
           "Ctrl-A arm all, Ctrl-X disarm all, Ctrl-E record safe, Ctrl-V levels, Ctrl-C quit\n";
}

// ---- the keyboard ------------------------------------------------------------

TerminalKeyboard::~TerminalKeyboard() { Stop(); }

bool TerminalKeyboard::Start(int terminal, Sinks s)
{
    if (Running() || !isatty(terminal) || InBackground(terminal) || tcgetattr(terminal, &gSaved) != 0)
        return false;
    if (pipe2(wake, O_CLOEXEC) != 0)
        return false;
    fd = terminal;
    sinks = std::move(s);
    gRawFd.store(fd);
    InstallHandlers();
    ApplyRaw();
    reader = std::thread([this] { Read(); });
    return true;
}

void TerminalKeyboard::Stop()
{
    if (!Running())
        return;
    const char byte = 0;
    (void)!write(wake[1], &byte, 1);  // a full wake pipe already wakes the reader
    reader.join();
    RestoreTerminal();
    gRawFd.store(-1);
    RemoveHandlers();
    close(wake[0]);
    close(wake[1]);
    wake[0] = wake[1] = -1;
    fd = -1;
}

void TerminalKeyboard::Deliver(const std::vector<TerminalStroke> &strokes)
{
    for (const TerminalStroke &s : strokes) {
        if (s.locate != TerminalLocate::None) {
            if (sinks.locate)
                sinks.locate(s.locate);
            continue;
        }
        if (s.command != TerminalCommand::None) {
            if (sinks.command)
                sinks.command(s.command);
            continue;
        }
        if (s.panel) {
            if (sinks.panelKey) {
                sinks.panelKey(1, s.panel);
                sinks.panelKey(2, s.panel);
            }
            continue;
        }
        if (!sinks.rawKey)
            continue;
        for (int key : s.raw)
            if (key)
                sinks.rawKey(kKeyDownMessage, key);
        for (int i = 1; i >= 0; --i)
            if (s.raw[i])
                sinks.rawKey(kKeyUpMessage, s.raw[i]);
    }
}

// Waits for input, the wake pipe or the next pulse; ends on the wake byte
// or when the terminal goes away (the hang-up signal then quits the
// program).
void TerminalKeyboard::Read()
{
    using Clock = std::chrono::steady_clock;
    TerminalKeyParser parser;
    auto nextPulse = Clock::now() + std::chrono::milliseconds(kPulseMillis);
    for (;;) {
        const auto now = Clock::now();
        int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextPulse - now).count());
        if (parser.Pending() && wait > kEscapeMillis)
            wait = kEscapeMillis;
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int n = poll(fds, 2, wait < 0 ? 0 : wait);
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0 && fds[1].revents)
            return;
        std::vector<TerminalStroke> strokes;
        if (n > 0 && fds[0].revents) {
            char buffer[64];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                return;
            if (got > 0)
                parser.Feed(buffer, size_t(got), &strokes);
        } else if (parser.Pending()) {
            parser.Flush(&strokes);
        }
        Deliver(strokes);
        if (Clock::now() >= nextPulse) {
            if (sinks.rawKey)
                sinks.rawKey(kPulseMessage, 0);
            nextPulse = Clock::now() + std::chrono::milliseconds(kPulseMillis);
        }
    }
}

}  // namespace platform
