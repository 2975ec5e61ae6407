/*
 * Carries out panel requests that arrive as text lines on a pseudo-terminal. A reader thread
 * collects bytes into lines, ParsePanelLine turns each into a PanelRequest, and the owner's
 * handler supplies the answer, which goes back on the same descriptor. Parsing touches no shared
 * state, so it can be called without a terminal. Start must set the lookup and handler before the
 * thread runs, since that thread uses them without a lock; Stop wakes and joins it before closing
 * the descriptors it polls.
 */
#include "sim/FrontPanel.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "sim/RawPty.h"

namespace sim {

namespace {

// Strips '\r' only at the end, where a peer's "\r\n" leaves it once the newline is cut off; one
// inside the line stays and makes its word unreadable.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The first word of `s`, and `s` left after it.
std::string_view Word(std::string_view *s)
{
    *s = Trim(*s);
    // With the leading blanks gone, the first blank ends the word. "press TRACK 1" gives "press"
    // and leaves "TRACK 1"; a last word gives npos, which empties `s`.
    size_t end = s->find_first_of(" \t");
    std::string_view word = s->substr(0, end);
    s->remove_prefix(end == std::string_view::npos ? s->size() : end);
    *s = Trim(*s);
    return word;
}

// Succeeds only when the whole text is one number that fits T: "12x" and an overflowing value are
// both refused. An unsigned T also refuses a minus sign.
template <typename T>
bool Number(std::string_view text, T *value)
{
    if (text.empty())
        return false;
    const char *first = text.data();
    // std::from_chars takes no leading '+', so it is stepped over here.
    if (*first == '+')
        ++first;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A printable copy of what the peer sent, for an error line.
std::string Shown(std::string_view s)
{
    // Cut to 40 characters, with control and non-ASCII bytes turned into '?', so an echoed request
    // cannot break the one-line answer.
    std::string out;
    for (char c : s.substr(0, 40))
        out += (c >= 32 && c < 127) ? c : '?';
    return out;
}

// A key by its name, or by its code written "#109": a name always wins, so
// the digit keys "0" to "9" and the key "#" are reached by their names.
bool Key(std::string_view name, const PanelKeyLookup &lookup, unsigned *key, std::string *error)
{
    if (name.empty()) {
        *error = "missing key";
        return false;
    }
    const int named = lookup ? lookup(name) : -1;
    // A lookup result above kPanelMaxKey counts as no key at all, and the name then gets its
    // chance as a "#" code.
    if (named >= 0 && unsigned(named) <= kPanelMaxKey) {
        *key = unsigned(named);
        return true;
    }
    if (name.size() > 1 && name.front() == '#' && AllDigits(name.substr(1))) {
        const std::string_view digits = name.substr(1);
        unsigned long code = 0;
        // More than nine digits are refused by length, so a huge code gets the same range message
        // as "#602", and "#109" gives 109.
        if (digits.size() > 9 || !Number(digits, &code) || code > kPanelMaxKey) {
            *error = "key code " + Shown(digits) + " above " + std::to_string(kPanelMaxKey);
            return false;
        }
        *key = unsigned(code);
        return true;
    }
    *error = "unknown key name '" + Shown(name) + "'";
    // A bare number is no code: say how one is written.
    if (AllDigits(name))
        *error += "; a key code is written #" + Shown(name);
    return false;
}

bool WheelRequest(std::string_view rest, PanelRequest *r, std::string *error)
{
    // "wheel -3 10" gives movement -3 and counter 10. A missing counter is an empty word, which
    // leaves hasCounter false; a third word stays in `rest` and refuses the line.
    const std::string_view movement = Word(&rest);
    const std::string_view counter = Word(&rest);
    if (!Number(movement, &r->movement) || !rest.empty()) {
        *error = "wheel needs a signed movement and an optional counter";
        return false;
    }
    r->hasCounter = !counter.empty();
    if (r->hasCounter && !Number(counter, &r->counter)) {
        *error = "wheel counter '" + Shown(counter) + "' is not a number";
        return false;
    }
    r->kind = PanelRequest::Wheel;
    return true;
}

bool StripRequest(std::string_view rest, PanelRequest *r, std::string *error)
{
    const std::string_view event = Word(&rest);
    const std::string_view position = Word(&rest);
    unsigned long pos = 0;
    // The position must be bare digits, so "-1" and "+5" are refused as malformed here, while
    // "128" passes on to the range check and its own message.
    if (!Number(event, &r->event) || !AllDigits(position) || !rest.empty()) {
        *error = "strip needs an event code and a position";
        return false;
    }
    if (position.size() > 9 || !Number(position, &pos) || pos > kPanelMaxPosition) {
        *error = "strip position " + Shown(position) + " above " + std::to_string(kPanelMaxPosition);
        return false;
    }
    r->position = unsigned(pos);
    r->kind = PanelRequest::Strip;
    return true;
}

// Only the two disk commands: nothing else of the network remote is
// carried out by the dialogs.
bool NetRemoteRequest(std::string_view rest, PanelRequest *r, std::string *error)
{
    const std::string_view command = Word(&rest);
    if (command == "MOUNT_DISK" || command == "28")
        r->command = kPanelMountDisk;
    else if (command == "UNMOUNT_DISK" || command == "29")
        r->command = kPanelUnmountDisk;
    // The command is still 0 from the fresh PanelRequest when neither name nor code matched. The
    // codes are compared as text, so "028" is refused too.
    if (r->command == 0 || !rest.empty()) {
        *error = "netremote needs MOUNT_DISK or UNMOUNT_DISK";
        return false;
    }
    r->kind = PanelRequest::NetRemote;
    return true;
}

// "pressat front|remote BYTE BIT": a key by its place on the bus, whatever
// key map the recorder reads it with.
bool PlaceRequest(std::string_view rest, PanelRequest *r, std::string *error)
{
    const std::string_view device = Word(&rest);
    const std::string_view byte = Word(&rest);
    const std::string_view bit = Word(&rest);
    r->device = device == "front" ? 0 : device == "remote" ? 1 : -1;
    // The range tests come last, so they look at byte and bit only after both have parsed.
    if (r->device < 0 || !Number(byte, &r->byte) || !Number(bit, &r->bit) || !rest.empty() || r->byte < 1 ||
        r->byte > 64 || r->bit < 0 || r->bit > 6) {
        *error = "pressat and releaseat need front or remote, a key byte 1 to 64 and a bit 0 to 6";
        return false;
    }
    return true;
}

}  // namespace

bool ParsePanelLine(std::string_view line, const PanelKeyLookup &lookup, PanelRequest *request, std::string *error)
{
    // An empty error together with false is how a blank line is told from a bad one, so the old
    // text must go before anything can return.
    error->clear();
    *request = PanelRequest{};
    // Measured before trimming: blanks and a trailing '\r' count towards the limit.
    if (line.size() > kPanelMaxLine) {
        *error = "line longer than " + std::to_string(kPanelMaxLine) + " characters";
        return false;
    }
    std::string_view rest = line;
    const std::string_view verb = Word(&rest);
    if (verb.empty())
        return false;
    if (verb == "press" || verb == "release") {
        request->kind = verb == "press" ? PanelRequest::Press : PanelRequest::Release;
        // The rest goes over whole, not word by word, because key names may hold spaces, as "TRACK
        // 1" does.
        return Key(rest, lookup, &request->key, error);
    }
    if (verb == "pressat" || verb == "releaseat") {
        request->kind = verb == "pressat" ? PanelRequest::PressAt : PanelRequest::ReleaseAt;
        return PlaceRequest(rest, request, error);
    }
    if (verb == "wheel")
        return WheelRequest(rest, request, error);
    if (verb == "strip")
        return StripRequest(rest, request, error);
    if (verb == "netremote")
        return NetRemoteRequest(rest, request, error);
    // Anything after these two verbs makes the line an unknown request: "lcd now" is refused.
    if ((verb == "lcd" || verb == "lights") && rest.empty()) {
        request->kind = verb == "lcd" ? PanelRequest::Lcd : PanelRequest::Lights;
        return true;
    }
    *error = "unknown request '" + Shown(line) + "'";
    return false;
}

// The thread must be joined before the members go: destroying a joinable std::thread ends the
// program.
FrontPanelPty::~FrontPanelPty() { Stop(); }

// A second call while the terminal is open returns true and keeps the first lookup and handler.
// After a failure, Stop has closed whatever was opened, so Start can be tried again.
bool FrontPanelPty::Start(PanelKeyLookup keys, Handler answer, std::string *error)
{
    if (master >= 0)
        return true;
    // Raw both ways: no echo of the answers, no line editing, no '\r'; the
    // answers never wait for a peer that does not read them.
    std::string name;
    if (!OpenRawPty(&master, &slave, &name, error)) {
        Stop();
        return false;
    }
    if (pipe2(wake, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        Stop();
        return false;
    }
    path = name;
    lookup = std::move(keys);
    handler = std::move(answer);
    reader = std::thread([this] { Read(); });
    return true;
}

// Must not be called from the handler, which runs on the reader thread and would then join itself.
// Repeated calls do nothing more, as each descriptor is -1 once closed.
void FrontPanelPty::Stop()
{
    // Still joinable when Read has already returned on an error, so the join is needed then too.
    if (reader.joinable()) {
        const char c = 0;
        (void)!write(wake[1], &c, 1);
        reader.join();
    }
    for (int *fd : {&master, &slave, &wake[0], &wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    path.clear();
}

void FrontPanelPty::Read()
{
    // Kept across reads, since one read may end in the middle of a line or bring several lines at
    // once.
    std::string line;
    bool overlong = false;
    char buffer[512];
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the terminal, so a stop wins over input that is still waiting.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != '\n') {
                // A line past the limit is kept only as "too long".
                if (line.size() <= kPanelMaxLine)
                    line += c;
                else
                    overlong = true;
                continue;
            }
            // `line` stops growing at kPanelMaxLine + 1 characters, 201, which is just enough for
            // ParsePanelLine to refuse it as too long.
            Line(overlong ? std::string_view(line.data(), kPanelMaxLine + 1) : std::string_view(line));
            line.clear();
            overlong = false;
        }
    }
}

void FrontPanelPty::Line(std::string_view text)
{
    PanelRequest request;
    std::string error;
    // A blank line fails with an empty error and so gets no answer and is not counted. Without a
    // handler every readable request is answered "OK".
    if (ParsePanelLine(text, lookup, &request, &error)) {
        Write(handler ? handler(request) : std::string("OK\n"));
    } else if (!error.empty()) {
        // Relaxed order is enough: the count is read by other threads on its own and guards no
        // other data.
        refused.fetch_add(1, std::memory_order_relaxed);
        Write("ERR " + error + "\n");
    }
}

void FrontPanelPty::Write(const std::string &text)
{
    // A write may take only part of the text, so the loop goes on from the first byte not yet
    // taken.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(master, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // nobody reads: the rest of the answer is lost
        done += size_t(n);
    }
}

}  // namespace sim
