// The lines the disc programs print and what each says: the image maker
// (genisoimage: percentages, the size it measures, its errors) and the
// burner (wodim's forms: its start, each track's size, the megabytes
// written, fixating, its errors), with the burner error table the jobs'
// error words index. The burner stand-in of the simulated optical drive
// (tools/simburn) prints its lines with the writers below, so the reader
// and the stand-in cannot drift apart.
#pragma once

#include <string>
#include <string_view>

namespace disclines {

// The burner error table: 54 texts, the error words of the disc jobs.
constexpr int kErrorCount = 54;
constexpr int kNoError = 0;
constexpr int kDriveNotFound = 2;
constexpr int kWrongDisc = 35;
constexpr int kBurnerFileWriteError = 38;
constexpr int kBurnerFileReadError = 39;
constexpr int kTaskIncomplete = 42;
constexpr int kUnspecified = 43;
// The text of an index; an index outside the table reads as unspecified.
const char *ErrorText(int index);
// The index an error word stands for: outside 0 to 53 it is unspecified.
int ErrorIndex(int index);

enum class Says {
    Nothing,     // a line of no meaning to the job
    Start,       // the burner starts writing
    TrackSize,   // a track of the burn and its size (value: MB, track: its number)
    TrackStart,  // the burner starts the next track
    Written,     // value: megabytes of the current track written
    Fixating,    // the burner closes the disc
    Percent,     // value: percent × 100 of the image made
    Size,        // value: the image's size in 2048-byte sectors
    Failure,     // value: the burner table's index (0: none fits)
};

struct Line {
    Says says = Says::Nothing;
    long value = 0;
    int track = 0;
};

// What a line of the image maker or the burner says.
Line ReadImagerLine(std::string_view line);
Line ReadBurnerLine(std::string_view line);

// The burner's lines as the stand-in prints them.
std::string BurnerStartLine(bool dummy, bool audio);
std::string BurnerTrackLine(int track, bool audio, long megabytes);
std::string BurnerTrackStartLine(long sector);
std::string BurnerWrittenLine(int track, long written, long total);
std::string BurnerFixatingLine();
// A line the reader takes for the failure of that index.
std::string BurnerErrorLine(int index);

}  // namespace disclines
