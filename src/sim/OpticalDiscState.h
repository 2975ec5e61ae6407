// The disc in a simulated CD/DVD drive as a word: unit.conf's `diskN_disc`
// key gives the first disc, and the disc-state file `<image>.disc` beside
// the drive's image holds the current one, so a user, a test or the burner
// stand-in changes the disc while the unit runs by writing the file.
//
//   word             medium type  DVD book type  blank  what the drive holds
//   none             -            -              -      no disc (tray closed)
//   open             -            -              -      the tray open, no disc
//   cd-r             16           -              yes    a blank CD-R
//   cd-rw            32           -              yes    a blank CD-RW
//   dvd-r            0            2 (DVD-R)      yes    a blank DVD-R
//   dvd-rw           0            3 (DVD-RW)     yes    a blank DVD-RW
//   cd-r:written     1            -              no     a written data CD
//   cd-rw:written    1            -              no     (either kind)
//   dvd-r:written    0            0 (DVD-ROM)    no     a written data DVD
//   dvd-rw:written   0            0 (DVD-ROM)    no     (either kind)
//   cd-da-open       18           -              no     an audio CD not yet
//                                                       fixated (more tracks fit)
//   cd-da-closed     2            -              no     a fixated audio CD
//   dvd-ram          0            1 (DVD-RAM)    no     a formatted DVD-RAM
//   dvd-ram:unformatted                                 one never formatted
//   bd-re            0            - (BD "BDW")   no     a formatted BD-RE
//   bd-re:unformatted                                   one never formatted
//
// An unformatted DVD-RAM or BD-RE reports itself so in READ FORMAT
// CAPACITIES and has no capacity; FORMAT UNIT formats it, and the word in
// the file then loses its ":unformatted".
//
// The medium types are the mode header's CD codes the recorder's media
// tests read (16-24 recordable, 32-40 rewritable, 18 a recordable audio
// disc still open); a written data disc and a fixated audio CD report the
// read-only codes, so none of the blank or open tests answers true for
// them. A written disc's word names the blank kind it was burned on, so the
// state file tells which blank it came from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/DiskImageDevice.h"

namespace sim {

struct DiscState {
    enum Tray { Loaded, NoDisc, Open };
    Tray tray = NoDisc;
    OpticalDisc disc;  // the disc while loaded
    std::string word;  // the word it was read from
};

// The state a word names (surrounding blanks and line ends ignored); false
// for any other text.
bool ParseDiscWord(std::string_view text, DiscState *state);

// Reads a disc-state file: false (and *error a line for the log) when it
// can't be read or holds no known word. Only its first 64 bytes are read.
bool ReadDiscStateFile(const std::string &path, DiscState *state, std::string *error);

// Writes a word into a disc-state file through a new file renamed over the
// old one, so the drive never reads half a word; false when it can't.
bool WriteDiscStateFile(const std::string &path, const std::string &word);

// The words, in the table's order (for the log and the tests).
std::vector<std::string> DiscWords();

// The disc-state file of a drive image.
inline std::string DiscStatePath(const std::string &image) { return image + ".disc"; }

}  // namespace sim
