/*
 * Turns disc words into drive states and keeps the current word in a small file. One table serves
 * the parser, the word list and the error text, so a new row reaches all three. Writing goes
 * through the parser as well, so a word the reader would refuse never gets into the file.
 */
#include "sim/OpticalDiscState.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// One word and the state it stands for. The two defaulted fields let rows that aren't BD or
// unformatted leave them out; a dvdBookType of -1 marks rows without a DVD book type.
struct Row {
    const char *word;
    DiscState::Tray tray;
    int mediumType;
    int dvdBookType;
    bool blank;
    const char *bdDiscType = "";
    bool formatted = true;
};

constexpr Row kRows[] = {
    {"none", DiscState::NoDisc, 0, -1, false},
    {"open", DiscState::Open, 0, -1, false},
    {"cd-r", DiscState::Loaded, 16, -1, true},
    {"cd-rw", DiscState::Loaded, 32, -1, true},
    {"dvd-r", DiscState::Loaded, 0, 2, true},
    {"dvd-rw", DiscState::Loaded, 0, 3, true},
    {"cd-r:written", DiscState::Loaded, 1, -1, false},
    {"cd-rw:written", DiscState::Loaded, 1, -1, false},
    {"dvd-r:written", DiscState::Loaded, 0, 0, false},
    {"dvd-rw:written", DiscState::Loaded, 0, 0, false},
    {"cd-da-open", DiscState::Loaded, 18, -1, false},
    {"cd-da-closed", DiscState::Loaded, 2, -1, false},
    {"dvd-ram", DiscState::Loaded, 0, 1, false},
    {"dvd-ram:unformatted", DiscState::Loaded, 0, 1, false, "", false},
    {"bd-re", DiscState::Loaded, 0, -1, false, "BDW"},
    {"bd-re:unformatted", DiscState::Loaded, 0, -1, false, "BDW", false},
};

std::string_view Trim(std::string_view text)
{
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For " cd-r\n" the first kept character is at 1 and the last at 4, so the length is 4 - 1 + 1
    // = 4.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool ParseDiscWord(std::string_view text, DiscState *state)
{
    std::string_view word = Trim(text);
    for (const Row &row : kRows) {
        if (word != row.word)
            continue;
        // Built fresh and copied out only on a match, so nothing of the previous disc stays behind
        // and an unknown word leaves *state alone.
        DiscState s;
        s.tray = row.tray;
        s.word = row.word;
        s.disc.mediumType = row.mediumType;
        s.disc.dvdBookType = row.dvdBookType;
        s.disc.blank = row.blank;
        s.disc.bdDiscType = row.bdDiscType;
        s.disc.formatted = row.formatted;
        *state = s;
        return true;
    }
    return false;
}

bool ReadDiscStateFile(const std::string &path, DiscState *state, std::string *error)
{
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = path + ": can't read the disc state (" + std::strerror(errno) + ")";
        return false;
    }
    char text[64];
    ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got < 0) {
        *error = path + ": can't read the disc state";
        return false;
    }
    // The view carries the length read, as the buffer has no terminator. An empty file gives an
    // empty word, which matches no row.
    if (ParseDiscWord(std::string_view(text, size_t(got)), state))
        return true;
    std::string known;
    for (const std::string &word : DiscWords())
        known += (known.empty() ? "" : ", ") + word;
    *error = path + ": no disc state word (" + known + "): the disc stays as it was";
    return false;
}

bool WriteDiscStateFile(const std::string &path, const std::string &word)
{
    DiscState check;
    if (!ParseDiscWord(word, &check))
        return false;
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Uses the table's spelling, so blanks around the caller's word aren't written.
    std::string line = check.word + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    // The close comes first in the expression so it runs even after a failed write; its own
    // failure also counts.
    ok = ::close(fd) == 0 && ok;
    // Up to the rename the old file is untouched, so any failure leaves the previous disc in
    // place.
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

std::vector<std::string> DiscWords()
{
    std::vector<std::string> words;
    for (const Row &row : kRows)
        words.emplace_back(row.word);
    return words;
}

}  // namespace sim
