/*
 * Classifies page texts and converts one event to and from its record. Save and Load must keep the
 * same field order, and the key travels by its table name, so renaming a key changes what older
 * files load as. Only the text stream form escapes the text. Load reads into locals and sets the
 * members after the last check, so a failed load leaves the event as it was.
 */
#include "control/MacroEvent.h"

#include <cstring>

#include "file/FileStream.h"
#include "panel/Buttons.h"
#include "rtx/RTXDebug.h"

namespace {

// How a page's text is classified: the first row whose test matches.
struct TextKind {
    const char *mark;  // the text holds this
    const char *also;  // and this too (null: nothing more)
    int type;
};
// Order matters: "TrackMask:" contains a colon, so its row must precede the time row or a mask
// with a "." would read as a time. "1:02.5" gives kTime; a "\nBUF:" text does too if it holds a
// ".", since that row comes later.
constexpr TextKind kTextKinds[] = {
    {"TrackMask:", nullptr, MacroEvent::kTrackArm},   {":", ".", MacroEvent::kTime},
    {" BPM  ", nullptr, MacroEvent::kTempoMap},       {"Frames-", nullptr, MacroEvent::kFrames},
    {"\n  COPY ID:", nullptr, MacroEvent::kCopyDisk}, {"\nAUDIO OUT:", nullptr, MacroEvent::kAudioLevel},
    {"\nBUF:", nullptr, MacroEvent::kConfigureDebug}, {"\nARM TK:", nullptr, MacroEvent::kRecordMode},
};

// The key table's name of a key for the file ("NULL" is key 0's own name).
const char *KeyName(unsigned key) { return Buttons::Name(key); }

// A text field of the text form is one line: a line break inside a page's
// text is written as a backslash and "n", a backslash as two backslashes,
// and read back the same way. The binary form keeps the text as it is.
std::string Escaped(const std::string &text)
{
    // A line break or a backslash becomes two characters, so the result is at most twice as long.
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\\')
            out += '\\';
        out += c == '\n' ? 'n' : c;
    }
    return out;
}

std::string Unescaped(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        // Both characters of a pair are consumed together, so two backslashes followed by "n" give
        // a backslash and an "n", not a line break. A backslash before anything else, or at the
        // end, is kept.
        if (*p == '\\' && (p[1] == 'n' || p[1] == '\\'))
            out += *++p == 'n' ? '\n' : '\\';
        else
            out += *p;
    }
    return out;
}

bool IsText(FileStream *s) { return dynamic_cast<TextFileStream *>(s) != nullptr; }

// Hands the status back so that calls can be chained with ||, which stops at the first failure and
// logs one line. This relies on err::NoError being zero.
err::Code Logged(err::Code status, const char *line)
{
    if (status != err::NoError)
        RTXDebug::Printf("%s", line);
    return status;
}

}  // namespace

MacroEvent::MacroEvent(const char *text, long long time)
    : key(0), type(StringType(text)), time(time), hasText(text != nullptr), text(text ? text : "")
{}

int MacroEvent::StringType(const char *text)
{
    if (!text)
        return kMenuPath;
    // The two marks may stand anywhere in the text and in either order.
    for (const TextKind &k : kTextKinds)
        if (std::strstr(text, k.mark) && (!k.also || std::strstr(text, k.also)))
            return k.type;
    return kMenuPath;
}

err::Code MacroEvent::Save(FileStream *s) const
{
    const char *name = KeyName(key);
    const unsigned long nameSize = std::strlen(name) + 1;
    // Unsigned, so that the halves carry the plain bit pattern and a negative time survives too.
    // 5,000,000,000 is written as "TimeHi" 1 and "TimeLo" 705,032,704.
    const unsigned long long t = static_cast<unsigned long long>(time);
    if (Logged(s->WriteHeader(kRecord), "MacroEvent::Save:Unsuccessful header write!\n") ||
        Logged(s->Write(nameSize, "ButtonNameSize"), "MacroEvent::Save:Unsuccessful ButtonNameSize write!\n") ||
        Logged(s->Write(name, "ButtonName"), "MacroEvent::Save:Unsuccessful ButtonName write!\n") ||
        Logged(s->Write(type, "EventType"), "MacroEvent::Save:Unsuccessful EventType write!\n"))
        return err::Failed;
    err::Code status = s->Write(static_cast<unsigned long>(t & 0xFFFFFFFFULL), "TimeLo");
    if (status == err::NoError)
        status = s->Write(static_cast<unsigned long>(t >> 32), "TimeHi");
    if (Logged(status, "MacroEvent::Save:Unsuccessful Time write!\n"))
        return status;
    // Counts the unescaped text and its terminator, so in the text form the written field can be
    // longer than this. An empty text gives 1, which keeps it apart from no text at all.
    const unsigned long textSize = hasText ? text.size() + 1 : 0;
    if (Logged(s->Write(textSize, "StringSize"), "MacroEvent::Save:Unsuccessful StringSize write!\n"))
        return err::Failed;
    // The escaped temporary lives until the whole condition is evaluated, so its pointer is valid
    // during the write.
    if (hasText && Logged(s->Write(IsText(s) ? Escaped(text).c_str() : text.c_str(), "StringItem"),
                          "MacroEvent::Save:Unsuccessful StringItem write!\n"))
        return err::Failed;
    return err::NoError;
}

err::Code MacroEvent::Load(FileStream *s)
{
    unsigned long nameSize = 0, lo = 0, hi = 0, textSize = 0;
    int kind = 0;
    char name[64] = {};
    if (Logged(s->ReadHeader(kRecord), "MacroEvent::Load:Unsuccessful header read!\n") ||
        Logged(s->Read(&nameSize, "ButtonNameSize", 0UL), "MacroEvent::Load:Unsuccessful ButtonNameSize read!\n") ||
        Logged(s->Read(name, sizeof name, "ButtonName", "NULL"), "MacroEvent::Load:Unsuccessful ButtonName read!\n"))
        return err::DataCorrupted;
    err::Code status = s->Read(&kind, "EventType", 0);
    // Relies on kPress and kTrackArm being the lowest and highest kinds; a kind added above them
    // has to move this limit.
    if (status == err::NoError && (kind < kPress || kind > kTrackArm))
        status = err::DataCorrupted;
    if (Logged(status, "MacroEvent::Load:Unsuccessful EventType read!\n"))
        return err::DataCorrupted;
    status = s->Read(&lo, "TimeLo", 0UL);
    if (status == err::NoError)
        status = s->Read(&hi, "TimeHi", 0UL);
    if (Logged(status, "MacroEvent::Load:Unsuccessful Time read!\n"))
        return err::DataCorrupted;
    status = s->Read(&textSize, "StringSize", 0UL);
    if (status == err::NoError && textSize > kMaxText + 1)
        status = err::DataCorrupted;
    if (Logged(status, "MacroEvent::Load:Unsuccessful StringSize read!\n"))
        return err::DataCorrupted;
    char item[2 * kMaxText + 1] = {};  // room for the text form's escapes
    if (textSize != 0 &&
        Logged(s->Read(item, sizeof item, "StringItem", ""), "MacroEvent::Load:Unsuccessful StringItem read!\n"))
        return err::DataCorrupted;
    const std::string value = textSize == 0 ? "" : IsText(s) ? Unescaped(item) : item;
    // The size field and the text are read separately, so a small "StringSize" does not prove that
    // the text is short; its real length is checked after unescaping.
    if (value.size() > kMaxText) {
        RTXDebug::Printf("MacroEvent::Load:Unsuccessful StringItem read!\n");
        return err::DataCorrupted;
    }
    key = Buttons::ButtonValue(name);
    type = kind;
    // The masks matter where unsigned long has 64 bits: excess bits of the low half would
    // otherwise run into the high half.
    time = static_cast<long long>((static_cast<unsigned long long>(hi & 0xFFFFFFFFUL) << 32) | (lo & 0xFFFFFFFFUL));
    hasText = textSize != 0;
    text = value;
    return err::NoError;
}
