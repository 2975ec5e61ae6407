/*
 * Reads the text lines of the image maker and the burner into Line values, and writes burner lines
 * in the forms the reader accepts. Each reader tries line shapes in a fixed order and returns at
 * the first that fits; a line that fits none stays Says::Nothing. Failures come out as indexes
 * into one table of texts, found through phrase lists or, for the burner, also by the table's own
 * text. The functions keep no state between lines, so joining a track's size to its start is left
 * to the caller. A change to a written form needs the matching change in ReadBurnerLine.
 */
#include "bgtask/DiscProgramLines.h"

#include <charconv>
#include <cstdio>

namespace disclines {

namespace {

// A text's position is its error index, so entries can't be moved or dropped. ReadBurnerLine also
// compares these texts exactly, trailing blanks included. A list shorter than kErrorCount would
// still compile, leaving null pointers at its end.
const char *const kErrors[kErrorCount] = {
    "No error",
    "Incorrect target",
    "Drive not found",
    "No supported DVD/CD-Recorder",
    "No driver for CD/DVD-Recorder",
    "Bad write mode",
    "Input buffer err",
    "Can't blank disk",
    "No open session",
    "No CUE sheet",
    "CDtext not first",
    "Illegal startsec",
    "Lead-in write err",
    "Bad -pad option",
    "Oversize ISO img",
    "Oversize audio image",
    "Oversize WAV img",
    "Wrong audio code",
    "Too many options",
    "Too many options",
    "SAO RAW writing error",
    "SAO RAW writing error",
    "SAO RAW writing error",
    "No Clone writing",
    "Bad CD-Text file",
    "Text needs -dao or -raw96x",
    "Bad option place",
    "Too many options",
    "packet mode",
    "Cant get isosize",
    "Too many tracks",
    "Bad data sectors",
    "Bad speed option",
    "Bad fifo size",
    "Bad packet size",
    "No/Wring disk",
    "Drive not ready",
    "Data doesn't fit",
    "File write error",
    "File read error ",
    "Bad TOC type",
    "Buffer underrun ",
    "Task incomplete",
    "Press any button",
    "+R +RW writing not supported",
    "Data doesn't fit",
    "Data doesn't fit",
    "Data doesn't fit",
    "Data doesn't fit",
    "Data doesn't fit",
    "Data doesn't fit",
    "Data doesn't fit",
    "Can't set speed",
    "OPC error",
};

// The burner's own words for the failures it names, each with the index it
// stands for (the first phrase a line holds decides).
struct Phrase {
    const char *text;
    int index;
};
// Order matters, because the search stops at the first phrase found anywhere in the line. The bare
// "Cannot open" must stay below "Cannot open SCSI driver" and "Cannot open new session", or both
// would read as index 39.
constexpr Phrase kBurnerPhrases[] = {
    {"Cannot open SCSI driver", kDriveNotFound},
    {"No disk / Wrong disk", kWrongDisc},
    {"Drive does not support", 3},
    {"Cannot blank disk", 7},
    {"Cannot open new session", 8},
    {"Data will not fit on any disk", 37},
    {"Data may not fit on current disk", 37},
    {"Device not ready", 36},
    {"Input/output error. write_g1", kBurnerFileWriteError},
    {"Cannot open", kBurnerFileReadError},  // an image or track file it can't read
    {"Buffer underrun", 41},
    {"Cannot set speed", 52},
    {"Power calibration area", 53},
};
constexpr const char *kBurnerName = "wodim";

// The image maker's failures.
constexpr Phrase kImagerPhrases[] = {
    {"Unable to open disc image file", kBurnerFileWriteError},
    {"No space left on device", kBurnerFileWriteError},
    {"Invalid node", kBurnerFileReadError},
    {"No such file or directory", kBurnerFileReadError},
    {"Permission denied", kBurnerFileReadError},
};
constexpr const char *kImagerName = "genisoimage";

// substr stops at the end of a short `s`, which then simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// The whole number at the start of `s` (after blanks); false without one.
bool LeadingNumber(std::string_view &s, long *value)
{
    // Leading blanks are gone from the caller's view even when no number follows. A number too
    // large for long also returns false, and *value then keeps its old content.
    s = TrimLeft(s);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *value);
    if (ec != std::errc())
        return false;
    s.remove_prefix(size_t(end - s.data()));
    return true;
}

// The rest of a line a program starts with its own name ("genisoimage: "
// or "/usr/bin/genisoimage: ", as it was started); false for another line.
bool ProgramSays(std::string_view line, std::string_view name, std::string_view *rest)
{
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
        return false;
    std::string_view who = line.substr(0, colon);
    // The part before the first ": " must be one word that is the name itself or a path ending in
    // "/" and the name. "/usr/bin/wodim" passes for "wodim"; "mywodim" and "some wodim" do not.
    if (who.find(' ') != std::string_view::npos || who.size() < name.size() ||
        who.substr(who.size() - name.size()) != name ||
        (who.size() > name.size() && who[who.size() - name.size() - 1] != '/'))
        return false;
    *rest = line.substr(colon + 2);
    return true;
}

Line Failure(int index)
{
    Line l;
    l.says = Says::Failure;
    l.value = index;
    return l;
}

}  // namespace

const char *ErrorText(int index) { return kErrors[ErrorIndex(index)]; }

// Both ends are checked, so -1 and 54 become 43 and can't index past the table.
int ErrorIndex(int index) { return index >= 0 && index < kErrorCount ? index : kUnspecified; }

Line ReadImagerLine(std::string_view line)
{
    Line l;
    std::string_view rest = line;
    long value = 0;
    // " 12.34% done, estimate finish ..."
    if (LeadingNumber(rest, &value)) {
        // For " 12.34% done" value is 12 and hundredths becomes 34, giving 1234. A line that
        // starts with a number is settled in this block and never reaches the failure search.
        long hundredths = 0;
        if (!rest.empty() && rest.front() == '.') {
            rest.remove_prefix(1);
            std::string_view digits = rest.substr(0, 2);
            long fraction = 0;
            if (std::from_chars(digits.data(), digits.data() + digits.size(), fraction).ec == std::errc() &&
                digits.size() == 2)
                hundredths = fraction;
            // Moves to the '%' so that the "% done" test sees it first. Without a '%' the rest
            // becomes empty and the line says nothing.
            rest.remove_prefix(
                std::min<size_t>(rest.size(), rest.find('%') == std::string_view::npos ? rest.size() : rest.find('%')));
        }
        if (StartsWith(rest, "% done")) {
            l.says = Says::Percent;
            l.value = value * 100 + hundredths;
        } else if (StartsWith(rest, " extents written")) {
            l.says = Says::Size;
            l.value = value;
        }
        return l;
    }
    constexpr std::string_view scheduled = "Total extents scheduled to be written = ";
    if (StartsWith(line, scheduled)) {
        rest = line.substr(scheduled.size());
        if (LeadingNumber(rest, &value)) {
            l.says = Says::Size;
            l.value = value;
        }
        return l;
    }
    if (std::string_view said; ProgramSays(line, kImagerName, &said)) {
        if (StartsWith(said, "Warning"))
            return l;  // it goes on
        // The first phrase in list order wins, not the first in the line: a line with both
        // "Permission denied" and "Unable to open disc image file" gives the write error, 38.
        for (const Phrase &p : kImagerPhrases)
            if (line.find(p.text) != std::string_view::npos)
                return Failure(p.index);
        // Another message under the program's own name still counts as a failure, with index 0 for
        // no fitting text.
        return Failure(0);
    }
    return l;
}

Line ReadBurnerLine(std::string_view line)
{
    Line l;
    if (StartsWith(line, "Starting to write CD/DVD")) {
        l.says = Says::Start;
        return l;
    }
    if (StartsWith(line, "Starting new track at sector:")) {
        l.says = Says::TrackStart;
        return l;
    }
    if (StartsWith(line, "Fixating...")) {
        l.says = Says::Fixating;
        return l;
    }
    // "Track 01: audio    10 MB ..." (the burn's tracks) and
    // "Track 01:    3 of   10 MB written ..." (progress).
    if (StartsWith(line, "Track ")) {
        std::string_view rest = line.substr(6);
        long track = 0, value = 0;
        // The number is read as decimal, so "01" gives track 1. Once a line starts with "Track "
        // it returns from this block, whatever follows, and is not searched for failure phrases.
        if (!LeadingNumber(rest, &track) || !StartsWith(rest, ":"))
            return l;
        rest.remove_prefix(1);
        rest = TrimLeft(rest);
        // The word after the colon tells the two forms apart: "audio    10 MB" is a size of 10,
        // while "3 of   10 MB written" is progress, where only the 3 is kept.
        bool kind = StartsWith(rest, "audio") || StartsWith(rest, "data");
        if (kind) {
            rest.remove_prefix(StartsWith(rest, "audio") ? 5 : 4);
            if (LeadingNumber(rest, &value) && StartsWith(TrimLeft(rest), "MB")) {
                l.says = Says::TrackSize;
                l.value = value;
                l.track = int(track);
            }
        } else if (LeadingNumber(rest, &value) && StartsWith(TrimLeft(rest), "of")) {
            l.says = Says::Written;
            l.value = value;
            l.track = int(track);
        }
        return l;
    }
    // These phrases need no program name in front, unlike the table texts below.
    for (const Phrase &p : kBurnerPhrases)
        if (line.find(p.text) != std::string_view::npos)
            return Failure(p.index);
    // The stand-in's form for the failures the burner has no words for.
    if (std::string_view text; ProgramSays(line, kBurnerName, &text)) {
        // BurnerErrorLine ends its text with a period that the table entries lack, so it comes off
        // before the exact comparison.
        if (!text.empty() && text.back() == '.')
            text.remove_suffix(1);
        // Starts at 1 so that "No error" is not taken for a failure. Of equal texts the lowest
        // index is returned: "Data doesn't fit" gives 37, even when written for 45.
        for (int i = 1; i < kErrorCount; ++i)
            if (text == kErrors[i])
                return Failure(i);
    }
    return l;
}

std::string BurnerStartLine(bool dummy, bool audio)
{
    return std::string("Starting to write CD/DVD at speed  12.0 in ") + (dummy ? "dummy " : "real ") +
           (audio ? "TAO" : "SAO") + " mode for single session.";
}

std::string BurnerTrackLine(int track, bool audio, long megabytes)
{
    // Track 1, audio, 10 MB gives "Track 01: audio    10 MB", which reads back as TrackSize with
    // value 10 and track 1.
    char line[96];
    std::snprintf(line, sizeof line, "Track %02d: %s %5ld MB        ", track, audio ? "audio" : "data ", megabytes);
    return line;
}

std::string BurnerTrackStartLine(long sector) { return "Starting new track at sector: " + std::to_string(sector); }

std::string BurnerWrittenLine(int track, long written, long total)
{
    char line[96];
    std::snprintf(line, sizeof line, "Track %02d: %4ld of %4ld MB written (fifo 100%%) [buf 100%%]  12.0x.", track,
                  written, total);
    return line;
}

std::string BurnerFixatingLine() { return "Fixating..."; }

std::string BurnerErrorLine(int index)
{
    index = ErrorIndex(index);
    // A phrase is preferred to the table text: 36 gives "wodim: Device not ready.", which the
    // phrase search reads back as 36. An index without a phrase, such as 5, gives "wodim: Bad
    // write mode." and is found by the table comparison.
    for (const Phrase &p : kBurnerPhrases)
        if (p.index == index)
            return std::string(kBurnerName) + ": " + p.text + ".";
    // The first index of a text shared by several stands for all of them.
    return std::string(kBurnerName) + ": " + kErrors[index] + ".";
}

}  // namespace disclines
