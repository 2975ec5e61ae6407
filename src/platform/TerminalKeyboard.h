// The terminal as the computer keyboard. When the program's standard input
// is a terminal, the terminal is put in raw mode (no echo, no line editing,
// no flow control; Ctrl-C still interrupts and output still turns "\n"
// into a new line) and a reader thread turns what the user types into key
// strokes in the keyboard layer's raw key codes (platform/RawKeys.h), each
// a key-down then a key-up, and a pulse about ten times a second.
//
// A terminal reports characters, not keys: it has no key-up and cannot
// send Control, Alt or the logo keys alone. The parser therefore maps
// characters and escape sequences onto the keys of the keyboard that the
// recorder reads (kTerminalKeys is the table), lets a few Control letters
// stand for the transport keys the terminal cannot send, and for the two
// panel keys the keyboard lacks (arm all, record clear) delivers panel
// key codes directly. A chord presses its keys in order and releases them
// in reverse, so RECORD arrives with PLAY held, as the panel asks.
//
// Rules of the room:
// - Start changes nothing when standard input is not a terminal, or is one
//   that belongs to another job (a program started in the background).
// - The terminal's settings are put back on every way out: Stop (and the
//   destructor), exit(), a fatal signal (the handler restores and passes
//   the signal on to whoever handled it before), and a stop signal (the
//   settings return while the program is stopped, raw mode on continue).
// - The sinks run on the reader thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The panel's locate keys the terminal reaches: to the record-in point
// (the start of the last take), to the previous or next locate point, to
// zero.
enum class TerminalLocate { None, RecordIn, Previous, Next, Zero };

// The terminal's own commands: the dump of the waveform overview levels.
enum class TerminalCommand { None, LevelDump, ScreenShot };

// One key of the terminal: up to two raw keys pressed together, a panel
// key code (non-zero) for keys the keyboard lacks, a locate key or a
// command.
struct TerminalStroke {
    int raw[2] = {0, 0};
    unsigned panel = 0;
    TerminalLocate locate = TerminalLocate::None;
    TerminalCommand command = TerminalCommand::None;
    bool operator==(const TerminalStroke &o) const
    {
        return raw[0] == o.raw[0] && raw[1] == o.raw[1] && panel == o.panel && locate == o.locate &&
               command == o.command;
    }
};

// Bytes from the terminal to strokes. Escape sequences may arrive split
// across reads; an Escape that nothing follows is the Escape key once
// Flush is called (the reader calls it when the terminal falls quiet).
// Unknown sequences and characters are dropped.
class TerminalKeyParser {
public:
    void Feed(const char *bytes, size_t size, std::vector<TerminalStroke> *out);
    void Flush(std::vector<TerminalStroke> *out);
    bool Pending() const { return !pending.empty(); }

private:
    // Strokes for the head of `pending`; 0 when more bytes are needed,
    // else the bytes used.
    size_t Take(bool flushing, std::vector<TerminalStroke> *out);
    std::string pending;
};

// The start-up line that tells the user which terminal key is which.
const char *TerminalKeyHelp();

class TerminalKeyboard {
public:
    struct Sinks {
        // A raw key message (kKeyDownMessage, kKeyUpMessage with the raw
        // key) or a pulse (kPulseMessage, key 0).
        std::function<void(uint32_t what, int raw)> rawKey;
        // A panel key press (1) or release (2).
        std::function<void(uint32_t type, unsigned key)> panelKey;
        // A locate key press.
        std::function<void(TerminalLocate which)> locate;
        // A command key press.
        std::function<void(TerminalCommand which)> command;
    };

    TerminalKeyboard() = default;
    ~TerminalKeyboard();
    TerminalKeyboard(const TerminalKeyboard &) = delete;
    TerminalKeyboard &operator=(const TerminalKeyboard &) = delete;

    // Raw mode on `fd` and the reader thread, when `fd` is a terminal and
    // this process is its foreground job; false (and nothing changed)
    // otherwise.
    bool Start(int fd, Sinks sinks);
    // Ends the reader and puts the terminal's settings back.
    void Stop();
    bool Running() const { return reader.joinable(); }

private:
    void Read();
    void Deliver(const std::vector<TerminalStroke> &strokes);

    int fd = -1;
    int wake[2] = {-1, -1};
    Sinks sinks;
    std::thread reader;
};

}  // namespace platform
