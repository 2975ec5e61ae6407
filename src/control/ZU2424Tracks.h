// Which track a sound file of a converted ZU-2424 project goes to. The
// converter names each track's file "T%02d" and the track's name ("T05
// Bass"); other names are taken in order. The names come from another
// machine's disk, so every number read from one is bounded before it
// indexes anything.
#pragma once

class ZU2424Tracks {
public:
    static constexpr int kTracks = 24;
    static constexpr int kNameSize = 17;  // 16 characters and a terminator

    // The track (0 to 23) and track name of a file by its base name (the
    // file name without folder and extension). "T" and a number 1 to 99
    // name track number - 1, taken modulo 24, and the name from the base
    // name's 5th character on; any other base name (T00 among them) takes
    // the track after the previous file's, and the whole base name. Names
    // are cut to 16 characters.
    struct Choice {
        int track = 0;
        char name[kNameSize] = {};
    };
    Choice Choose(const char *baseName) const;
    // From `track` on, counting modulo 24, the first track not yet taken:
    // it is taken and becomes the previous file's track. -1 when all 24 are
    // taken (the previous track is then `track`).
    int Place(int track);
    bool Taken(int track) const { return track >= 0 && track < kTracks && taken[track]; }

private:
    int previous = -1;
    bool taken[kTracks] = {};
};
