// One stored key or LCD text of a macro or of the key log: the key code, its
// kind (press, release, or the kind of page a text came from), its time in
// microseconds and, for a text, the event's own copy of it.
//
// A text's kind follows from its content, tested in the order of the
// table in MacroEvent.cpp (the first test that matches wins): a track-arm
// page holds "TrackMask:", a time holds ":" and ".", and so on; a text that
// matches none is a menu path.
//
// Record (both stream forms carry the same fields in this order):
//   "MacroEvent": "ButtonNameSize" (name length + 1), "ButtonName" (the key
//   table's name, "NULL" for key 0), "EventType", "TimeLo"/"TimeHi" (the
//   two 32-bit halves of the time), "StringSize" (text length + 1, 0 for
//   none) and "StringItem" (only when "StringSize" is not 0; in the text
//   form a line break of the text is written as a backslash and "n" and a
//   backslash doubled, so that the field stays one line).
// Reading turns the name back into a code (an unknown name reads as key 0)
// and refuses a kind outside the table or a text longer than a page's two
// LCD lines with err::DataCorrupted, so a broken file never stores a
// nonsense event.
#pragma once

#include <cstdint>
#include <string>

#include "rtx/ErrorCodes.h"

class FileStream;

class MacroEvent {
public:
    enum Type : int {
        kPress = 1,
        kRelease = 2,
        kMenuPath = 3,
        kTime = 4,
        kTempoMap = 5,
        kCopyDisk = 6,
        kAudioLevel = 7,
        kConfigureDebug = 8,
        kRecordMode = 9,
        kFrames = 10,
        kTrackArm = 11,
    };
    // The longest text a page reports (two LCD lines and the line break).
    static constexpr size_t kMaxText = 33;
    static constexpr const char *kRecord = "MacroEvent";

    MacroEvent() = default;
    // A key event (type kPress or kRelease) without text.
    MacroEvent(unsigned key, int type, long long time) : key(key), type(type), time(time) {}
    // A text event: key 0, the kind taken from the text, a copy of it.
    MacroEvent(const char *text, long long time);

    // The kind of a page's text (kMenuPath when no other test matches).
    static int StringType(const char *text);
    // Whether a text of this kind is a value page (its typed keys are
    // replaced by the text when recorded).
    static bool IsValuePage(int type) { return (type >= kTime && type <= kRecordMode) || type == kTrackArm; }

    unsigned Key() const { return key; }
    int Type() const { return type; }
    long long Time() const { return time; }
    void Time(long long t) { time = t; }
    // The text, or null for a key event.
    const char *Text() const { return hasText ? text.c_str() : nullptr; }

    // Writes or reads the record above; err::NoError or the stream's code
    // (each failure logged with the field that failed).
    err::Code Save(FileStream *s) const;
    err::Code Load(FileStream *s);

private:
    unsigned key = 0;
    int type = 0;
    long long time = 0;
    bool hasText = false;
    std::string text;
};
