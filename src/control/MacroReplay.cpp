/*
 * Turns one stored macro event into the keystrokes that reproduce it, and for menu paths and some
 * value pages reads the page back to see whether they worked. Process picks a script by event
 * type; the scripts are built from Tap and Type, which end in Send, where the wait for a full
 * queue and the hand-over to the port take place. Shown is the reading side, and a script that has
 * sent keys must read through it. Each script carries a status along, so the first failed key
 * stops the rest. Nothing but the port is kept between events: a script relies on the page that
 * earlier events left open.
 */
#include "control/MacroReplay.h"

#include <cctype>
#include <cstring>

#include "control/MacroPort.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr unsigned kUp = 62, kDown = 63, kLeft = 100, kRight = 101;
constexpr unsigned kZoomIn = 420, kZoomOut = 421;
constexpr int kQueueWaits = 10;
constexpr const char *kTrackMark = "TrackMask:";
// With "TrackMask:" opening the text, the mask starts at index 10, and its 8 characters of 6
// tracks each cover tracks 1 to 48.
constexpr size_t kMaskStart = 10, kMaskChars = 8, kTracksPerChar = 6;

// The text's first line (up to its first line break).
std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

}  // namespace

// ---- sending ----

err::Code MacroReplay::Send(unsigned type, unsigned key, const char *jammed)
{
    // A queue that stays full is looked at eleven times: before each of the ten waits and once
    // after the last. `jammed` is a print format with one %s for the key's name.
    int waits = 0;
    while (port->QueueFull()) {
        if (waits == kQueueWaits) {
            RTXDebug::Printf(jammed, Buttons::Name(key));
            return err::Failed;
        }
        RTXDebug::Printf("MacroManager waiting for DialogManager queue to open up\n");
        port->WaitController();
        ++waits;
    }
    if (!port->Send(MorvaEvent(type, key, 0, 0)))
        return err::Failed;
    port->Sleep(1);
    return err::NoError;
}

err::Code MacroReplay::SendButtonPress(unsigned key)
{
    return Send(MacroEvent::kPress, key, "%s press jammed... aborting button press!\n");
}

err::Code MacroReplay::SendButtonRelease(unsigned key)
{
    return Send(MacroEvent::kRelease, key, "%s release jammed... aborting button release!\n");
}

err::Code MacroReplay::Tap(unsigned key)
{
    // A failed press sends no release; when the release fails, the press has already gone out.
    err::Code status = SendButtonPress(key);
    return status != err::NoError ? status : SendButtonRelease(key);
}

err::Code MacroReplay::Type(char c)
{
    const char name[2] = {c, 0};
    return Tap(Buttons::ButtonValue(name));
}

// The page moves on the dialog task: it is read once the keys sent so far
// are handled, or a busy task would look like a list's end or a wrong page.
std::string MacroReplay::Shown()
{
    port->WaitHandled();
    return port->Published().path;
}

// ---- one event ----

err::Code MacroReplay::Process(const MacroEvent &event)
{
    const char *text = event.Text();
    // An event type with no script keeps this failure.
    err::Code status = err::Failed;
    switch (event.Type()) {
    case MacroEvent::kPress: status = SendButtonPress(event.Key()); break;
    case MacroEvent::kRelease: status = SendButtonRelease(event.Key()); break;
    case MacroEvent::kMenuPath: status = SearchMenu(text); break;
    case MacroEvent::kTime: status = EnterTime(text); break;
    case MacroEvent::kTempoMap: status = EnterMIDITempoMap(text); break;
    case MacroEvent::kCopyDisk: status = EnterCopyDisk(text); break;
    case MacroEvent::kAudioLevel: status = EnterAudioLevel(text); break;
    case MacroEvent::kConfigureDebug: status = EnterConfigureDebug(text); break;
    case MacroEvent::kRecordMode: status = EnterRecordMode(text); break;
    case MacroEvent::kFrames: status = EnterFrames(text); break;
    case MacroEvent::kTrackArm: status = ArmTracks(text); break;
    default: break;
    }
    // The zoom keys redraw the whole screen: give it time.
    if (event.Key() == kZoomIn || event.Key() == kZoomOut)
        port->Sleep(10);
    return status;
}

// ---- menu paths ----

bool MacroReplay::Climb(unsigned key, const std::string &target, int sleepTicks)
{
    const std::string start = Shown();
    std::string before = start;
    bool left = false;
    // The target is tested before any key goes out, so a page that already shows it gets none.
    // From B in a list A, B, C that stops at its ends, "UP" shows A, then A again, and the walk
    // ends. In a list that goes round it shows A, C, B, and the return to B ends it. True means
    // only that the keys were sent, not that the target was found.
    while (before != target) {
        if (Tap(key) != err::NoError)
            return false;
        if (sleepTicks)
            port->Sleep(sleepTicks);
        const std::string now = Shown();
        if (now == before || (left && now == start))
            break;
        left = left || now != start;
        before = now;
    }
    return true;
}

err::Code MacroReplay::SearchMenu(const char *text)
{
    if (!text)
        return err::Failed;
    const std::string target = text;
    // In a list with ends, the first climb stops at the top, so the second passes every entry
    // below it. If the first one finds the target, the second sends nothing.
    if (!Climb(kUp, target, 0) || !Climb(kDown, target, 10))
        return err::Failed;
    const std::string found = Shown();
    if (found == target)
        return err::NoError;
    RTXDebug::Printf("MacroEvent::SearchMenu:Did not find *%s*\n", text);
    RTXDebug::Printf("MacroEvent::SearchMenu:Found *%s* instead\n", found.c_str());
    return err::Failed;
}

// ---- value pages ----

err::Code MacroReplay::EnterTime(const char *text)
{
    err::Code status = err::NoError;
    for (int i = 0; i < 4 && status == err::NoError; ++i)
        status = Tap(kRight);
    if (status == err::NoError)
        status = Tap(kLeft);
    // A dot moves on with "RIGHT" and other non-digits are skipped: "01.02" sends 0, 1, "RIGHT",
    // 0, 2. The cast matters because isdigit is undefined for a negative char. A null text is
    // reported as a failure only after the cursor keys above have been sent.
    for (const char *p = text; p && *p && status == err::NoError; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)))
            status = Type(*p);
        else if (*p == '.')
            status = Tap(kRight);
    }
    if (!text || status != err::NoError) {
        RTXDebug::Printf("MacroEvent::EnterTime:Enter Time failed!\n");
        return err::Failed;
    }
    return err::NoError;
}

err::Code MacroReplay::EnterMIDITempoMap(const char *text)
{
    const std::string s = text ? text : "";
    const size_t dot = s.find('.');
    // The text needs a dot with at least one character after it, or no key is sent. "120.5 4/4"
    // sends "LEFT" twice, 1, 2, 0, 5, "RIGHT", 4, "RIGHT", and then the whole text is looked for
    // on the page.
    err::Code status = text && dot != std::string::npos && dot + 1 < s.size() ? err::NoError : err::Failed;
    for (int i = 0; i < 2 && status == err::NoError; ++i)
        status = Tap(kLeft);
    for (size_t i = 0; i < dot && status == err::NoError; ++i)
        status = Type(s[i]);
    if (status == err::NoError)
        status = Type(s[dot + 1]);
    if (status == err::NoError)
        status = Tap(kRight);
    // Without a dot, dot + 2 wraps round to 1, but the status has already failed and nothing is
    // typed. With no further digit, i is npos and the loop is skipped.
    size_t i = s.find_first_of("0123456789", dot + 2);
    for (; i < s.size() && s[i] != '/' && status == err::NoError; ++i)
        status = Type(s[i]);
    if (status == err::NoError)
        status = Tap(kRight);
    if (status == err::NoError)
        status = SearchMenu(text);
    if (status != err::NoError)
        RTXDebug::Printf("MacroEvent::EnterMIDITempoMap:Enter MIDITempoMap failed!\n");
    return status;
}

err::Code MacroReplay::EnterFrames(const char *text)
{
    const char *frames = text ? std::strstr(text, "Frames-") : nullptr;
    if (!frames) {
        RTXDebug::Printf("MacroManager::EnterFrames:Improper Frames MacroEvent string!\n");
        return err::Failed;
    }
    err::Code status = Tap(kUp);
    const size_t length = std::strlen(text);
    // Index 7 is the first character after "Frames-" in a text that opens with it; the match above
    // guarantees that the text is at least that long.
    for (size_t i = 7; i < length && status == err::NoError; ++i)
        if (text[i] != '.' && text[i] != ' ')
            status = Type(text[i]);  // "+" and "-" are keys of their own
    // Read even after a failed key, because the log below reports what the page shows.
    const std::string found = Shown();
    if (status == err::NoError && found == text)
        return err::NoError;
    RTXDebug::Printf("MacroManager::EnterFrames:Was unsuccessful! rc=%d\n", int(status));
    RTXDebug::Printf("Found \"%s\" instead!\n", found.c_str());
    // A page that does not show the recorded count is a failure even when
    // every key went through.
    return status != err::NoError ? status : err::Failed;
}

// Types the character at each position the script names (positions past
// the text end the script).
err::Code MacroReplay::EnterCopyDisk(const char *text)
{
    const std::string s = text ? text : "";
    err::Code status = text ? err::NoError : err::Failed;
    for (int i = 0; i < 5 && status == err::NoError; ++i)
        status = Tap(kLeft);
    size_t p = s.find(':');
    // A missing colon gives npos, which lies past any text, so the step fails. A later p += 2 may
    // wrap to a small index, but by then the failed status keeps both helpers from sending.
    auto typeAt = [&](size_t at) {
        if (status == err::NoError)
            status = at < s.size() ? Type(s[at]) : err::Failed;
    };
    auto right = [&] {
        if (status == err::NoError)
            status = Tap(kRight);
    };
    typeAt(p);
    for (int i = 0; i < 2; ++i) {
        right();
        typeAt(p += 2);
    }
    right();
    p = p < s.size() ? s.find(':', p) : std::string::npos;
    typeAt(p);
    for (int i = 0; i < 2; ++i) {
        right();
        typeAt(p += 2);
    }
    // The page is not read back here: success means only that the keys were sent.
    return status;
}

err::Code MacroReplay::EnterConfigureDebug(const char *text)
{
    const std::string s = text ? text : "";
    err::Code status = text ? err::NoError : err::Failed;
    for (int i = 0; i < 3 && status == err::NoError; ++i)
        status = Tap(kLeft);
    // The status is tested before the position: after a missing colon, p + 1 wraps to 0, a valid
    // index in a text that is not empty, and only the earlier failure stops that character from
    // being typed.
    auto typeAt = [&](size_t at) {
        if (status == err::NoError)
            status = at < s.size() ? Type(s[at]) : err::Failed;
    };
    auto right = [&] {
        if (status == err::NoError)
            status = Tap(kRight);
    };
    size_t p = s.find(':');
    typeAt(p);
    right();
    typeAt(p = s.find(':', p));
    right();
    p = p < s.size() ? s.find(':', p + 1) : std::string::npos;
    typeAt(p);
    typeAt(p + 1);
    typeAt(p + 2);
    p = p < s.size() ? s.find(':', p + 1) : std::string::npos;
    typeAt(p);
    return status;
}

bool MacroReplay::ChooseLine(const std::string &line)
{
    // Going to the top first lets one walk down meet each line. From C in A, B, C with B wanted,
    // "UP" shows B, A, A and one "DOWN" shows B. A repeated line is what ends a walk, so the list
    // has to stop at its ends and neighbouring entries need different first lines.
    for (std::string before = FirstLine(Shown());;) {
        if (Tap(kUp) != err::NoError)
            return false;
        const std::string now = FirstLine(Shown());
        if (now == before)
            break;
        before = now;
    }
    for (std::string before = FirstLine(Shown()); before != line;) {
        if (Tap(kDown) != err::NoError)
            return false;
        const std::string now = FirstLine(Shown());
        if (now == before)
            break;
        before = now;
    }
    return true;
}

err::Code MacroReplay::EnterChoicePage(const char *text, const char *mark, const char *badText, const char *badMenu)
{
    if (!text)
        return err::Failed;
    if (Tap(kLeft) != err::NoError)
        return err::Failed;
    // The mark begins with a line break, so it matches only at the start of a line after the
    // first.
    if (!std::strstr(text, mark)) {
        RTXDebug::Printf("%s", badText);
        return err::Failed;
    }
    // Checked before any choice is made, so that the keys that follow do not go to some other
    // page.
    if (Shown().find(mark) == std::string::npos) {
        RTXDebug::Printf("%s", badMenu);
        return err::Failed;
    }
    if (!ChooseLine(FirstLine(text)) || Tap(kRight) != err::NoError)
        return err::Failed;
    // ChooseLine compares first lines only and also returns true when it found nothing; this
    // compares the whole text and decides the result.
    return SearchMenu(text);
}

err::Code MacroReplay::EnterAudioLevel(const char *text)
{
    return EnterChoicePage(text, "\nAUDIO OUT:", "MacroEvent::EnterAudioLevel:Improper AudioLevel MacroEvent string!\n",
                           "MacroEvent::EnterAudioLevel:Improper menu for AudioLevel!\n");
}

err::Code MacroReplay::EnterRecordMode(const char *text)
{
    return EnterChoicePage(text, "\nARM TK:", "MacroEvent::EnterRecordMode:Improper RecordMode MacroEvent string!\n",
                           "MacroEvent::EnterRecordMode:Improper menu for RecordMode!\n");
}

// ---- track arming ----

err::Code MacroReplay::ArmTracks(const char *text)
{
    if (!text)
        return err::Failed;
    // Taken before "RIGHT" is sent: this is the mask the recorded one is compared with.
    const std::string shown = Shown();
    err::Code status = err::NoError;
    if (!std::strstr(text, kTrackMark)) {
        RTXDebug::Printf("MacroEvent::ArmTracks:Invalid StingItem!\n");
        status = err::Failed;
    } else if ((status = Tap(kRight)) == err::NoError) {
        // Both strings need 18 characters for the indexes below to be valid. Otherwise no track
        // key is sent, the status stays good, and the comparison at the end decides.
        if (shown.find(kTrackMark) == std::string::npos || shown.size() < kMaskStart + kMaskChars ||
            std::strlen(text) < kMaskStart + kMaskChars) {
            RTXDebug::Printf("MacroEvent::ArmTracks:Not track arming menu item!\n");
        } else {
            // Each character carries six tracks in its low six bits: send
            // the key of every track whose bit differs.
            for (size_t c = 0; c < kMaskChars && status == err::NoError; ++c) {
                // With 'C' (0x43) recorded and '@' (0x40) shown at c = 1, the difference is 3:
                // bits 0 and 1, so keys 7 and 8 are tapped. The mask 0x3F drops the higher bits,
                // which stand for no track.
                const unsigned differ = (unsigned(text[kMaskStart + c]) ^ unsigned(shown[kMaskStart + c])) & 0x3F;
                for (size_t bit = 0; bit < kTracksPerChar && status == err::NoError; ++bit)
                    if (differ & (1u << bit))
                        status = Tap(unsigned(c * kTracksPerChar + bit + 1));
            }
        }
    }
    // Success needs both the keys sent and the page equal to the whole text; any other outcome
    // answers Failed.
    const std::string found = Shown();
    if (status == err::NoError && found == text)
        return err::NoError;
    RTXDebug::Printf("MacroManager::SearchMenu::Did not find *%s*\n", text);
    RTXDebug::Printf("MacroManager::SearchMenu::Found *%s* instead\n", found.c_str());
    return err::Failed;
}
