// A link command target that writes down every call it gets, with its
// arguments, in order, and answers queries with values the test sets.
// Calls that change something answer `result`.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "remote/link/LinkCommandTarget.h"

namespace linktest {

// Both logical and physical masks are logged through this. It prints the low 24 bits of word 0, a
// colon, then those of word 1, so words 0x10 and 0 give "000010:000000". Bits above the 24th are
// masked off and do not show in the log. The text is 13 characters at most, well inside the
// buffer.
inline std::string Hex(const BaseChannelMask &m)
{
    char text[32];
    std::snprintf(text, sizeof text, "%06lx:%06lx", m.Mask(0) & 0xFFFFFF, m.Mask(1) & 0xFFFFFF);
    return text;
}

// The wide parameter lets one helper take bool, int, unsigned and long arguments; a bool comes out
// as 0 or 1, which is how flags appear in the log.
inline std::string Num(long long v) { return std::to_string(v); }
// An invalid position is written as "inv", so an expected line does not depend on the number that
// stands for an invalid sample.
inline std::string Pos(SampleNumber s) { return s.IsInvalid() ? "inv" : std::to_string(s.Sample()); }

// The log lines act as the interface to the tests: a changed word, space or argument order breaks
// any expectation that compares the text. Most setters only log and leave the matching query field
// alone, so a test that wants a command to show in a later query must set the field itself. The
// exceptions that store their argument are RestoreSlaveArmMaskFlag, ArmMaskCopy, Edit and
// SetCurrentTime.
class LinkTargetDouble : public LinkCommandTarget {
public:
    // Nothing in the class empties this list; a test that looks at one phase only has to clear it
    // before that phase.
    std::vector<std::string> calls;
    // One value serves all commands that return it, so a failure set for one command is also the
    // answer to the next until the test resets it. SetParameter, NextFreeProject and
    // FlattenFilesRequiredSpace can answer something else.
    int result = 0;
    // What the queries answer.
    bool archiverBusy = false;
    int state = 0, direction = 1;
    // The position starts valid and both marks start invalid, so a test gets the case without
    // marks unless it sets them.
    SampleNumber current = SampleNumber(1000), markIn = SampleNumber::Invalid(), markOut = SampleNumber::Invalid();
    LogicalChannelMask arm, record;
    bool autoPunch = false, blinkRecord = false, restoreArm = false, engineArmed = false, instantRecord = false,
         trackSolo = false, autoMarkInOut = false, editAll = false, requestMore = true, hasAudio = false,
         canFlatten = true;
    int armMode = 0, numLogical = 24, viewable = 24, perLogical = 1;
    PhysicalChannelMask armCopy, installed = PhysicalChannelMask::AllTracks();
    int claimAfter = 0;  // tries refused before the trigger is free; -1 never
    // Counts refused and granted tries alike, so a test can see how often the trigger was asked
    // for.
    int claims = 0;
    unsigned long rate = 48000;
    int format = 0;
    uint64_t memory = 64ull << 20;
    int undoDimension = 0, undoLevel = 0;
    // Indexed by undo level; UndoOperation wraps the level at 100.
    int undoOperations[100] = {};
    int projectSlots = 1000;
    std::vector<int> defined;
    int requiredSpace = 0;
    std::string name;
    // Written by Edit and handed back by EditRecordOf. A test can also fill it beforehand to
    // choose what EditRecordOf delivers.
    LinkEditRecord lastEdit;
    tm lastTime{};

    void Log(std::string line) { calls.push_back(std::move(line)); }
    // With no calls yet the answer is an empty string, so a test can compare it without checking
    // the list first.
    std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
    // A call counts when its line starts with the prefix. Arguments can be left off, but a short
    // prefix matches more than one command: "Mark" finds MarkIn, MarkOut and MarkPoint lines, and
    // "Play 1" also finds "Play 10 0".
    bool Called(const std::string &prefix) const
    {
        // Searching backwards from position 0 can only match at the very start of the line, so
        // this is a starts-with test and "TrackName" does not find a "SlaveTrackName" line.
        for (const std::string &c : calls)
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    bool ArchiverBusy() override { return archiverBusy; }
    int State() override { return state; }
    int Direction() override { return direction; }
    SampleNumber CurSample() override { return current; }
    SampleNumber MarkIn() override { return markIn; }
    LogicalChannelMask ArmMask() override { return arm; }
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask m) override
    {
        // Both words are carried over bit for bit, whatever perLogical says, so physical and
        // logical track numbers are the same here.
        return LogicalChannelMask(m.Mask(0), m.Mask(1));
    }
    PhysicalChannelMask InstalledStorageTracksMask() override { return installed; }
    bool AutoPunchFlag() override { return autoPunch; }
    bool BlinkRecordFlag() override { return blinkRecord; }
    int NumViewableTracks() override { return viewable; }
    bool RestoreSlaveArmMaskFlag() override { return restoreArm; }
    void RestoreSlaveArmMaskFlag(bool on) override
    {
        // Stored as well as logged, so the query of the same name sees the new value at once.
        restoreArm = on;
        Log("RestoreSlaveArmMaskFlag " + Num(on));
    }
    PhysicalChannelMask ArmMaskCopy() override { return armCopy; }
    void ArmMaskCopy(PhysicalChannelMask m) override
    {
        armCopy = m;
        Log("ArmMaskCopy " + Hex(m));
    }
    void RaiseControllerPriority(bool on) override { Log(on ? "Priority up" : "Priority down"); }
    void DirtyState(unsigned flags) override { Log("DirtyState " + Num(flags)); }
    void LinkSwitch(int on) override { Log("LinkSwitch " + Num(on)); }
    void StartUpLinkMode(int mode) override { Log("StartUpLinkMode " + Num(mode)); }
    void CancelMessages(bool on) override { Log("CancelMessages " + Num(on)); }
    // A constant keeps whatever the caller derives from it the same in each run.
    unsigned Random() override { return 0; }

    int NumLogicalTracks() override { return numLogical; }
    bool RequestMoreTracks() override { return requestMore; }
    SampleNumber MarkOut() override { return markOut; }
    LogicalChannelMask RecordMask() override { return record; }
    bool EngineArmed() override { return engineArmed; }
    bool IsInstantRecordMode() override { return instantRecord; }
    bool TrackSoloFlag() override { return trackSolo; }
    bool AutoMarkInOutFlag() override { return autoMarkInOut; }
    int ArmMode() override { return armMode; }
    int PhysicalTracksPerLogicalTrack() override { return perLogical; }
    bool EditAllTracks() override { return editAll; }
    void SlaveTrackName(int masterTrack, const std::string &n) override
    {
        Log("SlaveTrackName " + Num(masterTrack) + " '" + n + "'");
    }

    // The comma operator runs Log first, which returns nothing, and then yields result as the
    // return value. The other one-line commands use the same form.
    int StopAt(SampleNumber at) override { return Log("StopAt " + Pos(at)), result; }
    void AbortRecordFlag(int on) override { Log("AbortRecordFlag " + Num(on)); }
    int Play(int mode, unsigned long counter) override { return Log("Play " + Num(mode) + " " + Num(counter)), result; }
    int Record(unsigned long counter) override { return Log("Record " + Num(counter)), result; }
    void Wind(int d) override { Log("Wind " + Num(d)); }
    // Logs the request only; the CurSample query goes on answering `current`.
    void CurSample(SampleNumber at) override { Log("CurSample " + Pos(at)); }
    int PauseRI8(SampleNumber at, int p) override { return Log("PauseRI8 " + Pos(at) + " " + Num(p)), result; }
    int StartRI8(int mode, unsigned long c) override { return Log("StartRI8 " + Num(mode) + " " + Num(c)), result; }
    int CueRI8(SampleNumber at) override { return Log("CueRI8 " + Pos(at)), result; }
    int GotoSample(SampleNumber at) override { return Log("GotoSample " + Pos(at)), result; }
    int Scrub(int s) override { return Log("Scrub " + Num(s)), result; }
    int ShuttleToSeekSpeed(long speed, unsigned long c) override
    {
        return Log("ShuttleToSeekSpeed " + Num(speed) + " " + Num(c)), result;
    }
    void UpdateTransport() override { Log("UpdateTransport"); }
    int SyncJog(int mode, int value, unsigned long c) override
    {
        return Log("SyncJog " + Num(mode) + " " + Num(value) + " " + Num(c)), result;
    }
    int AbortSyncJog() override { return Log("AbortSyncJog"), result; }
    // The pointer argument is neither logged nor written through, so the caller's variable keeps
    // the value it had.
    int SlipDelta(int samples, int track, unsigned short *) override
    {
        return Log("SlipDelta " + Num(samples) + " " + Num(track)), result;
    }
    int MoveAudio(SampleNumber offset) override { return Log("MoveAudio " + Pos(offset)), result; }
    int ShowPllLock(int on) override { return Log("ShowPllLock " + Num(on)), result; }
    bool ClaimTrigger() override
    {
        // The try is counted before the test. With claimAfter at 2, tries one and two fail and the
        // third succeeds, as do later ones; with the default 0 the first try succeeds.
        ++claims;
        return claimAfter >= 0 && claims > claimAfter;
    }
    int AlignmentCheck() override { return Log("AlignmentCheck"), result; }
    int AlignmentData(SampleNumber at, unsigned long v) override
    {
        return Log("AlignmentData " + Pos(at) + " " + Num(v)), result;
    }
    // Returns the counter unchanged, like a card that can start on any count.
    unsigned long GoBoundary(unsigned long counter) override { return counter; }
    // A card that stops on a grid of this many samples.
    long long pauseGrid = 1;
    // Rounds down to the grid: with a grid of 256, sample 1000 becomes 1000 - 232 = 768. The
    // default grid of 1 leaves positions as they are. The grid must not be 0, as it is the
    // divisor.
    SampleNumber PauseBoundary(SampleNumber at) override { return SampleNumber(at.Sample() - at.Sample() % pauseGrid); }

    void MarkIn(SampleNumber at) override { Log("MarkIn " + Pos(at)); }
    void MarkOut(SampleNumber at) override { Log("MarkOut " + Pos(at)); }
    int TrackArm(int track) override { return Log("TrackArm " + Num(track)), result; }
    int MultiTrackArm(LogicalChannelMask m, int count) override
    {
        return Log("MultiTrackArm " + Hex(m) + " " + Num(count)), result;
    }
    int SetEditMask(LogicalChannelMask m) override { return Log("SetEditMask " + Hex(m)), result; }
    int SetSoloMask(PhysicalChannelMask m, int v) override
    {
        return Log("SetSoloMask " + Hex(m) + " " + Num(v)), result;
    }
    int SetZoomSoloMask(PhysicalChannelMask m, int v) override
    {
        return Log("SetZoomSoloMask " + Hex(m) + " " + Num(v)), result;
    }
    int MuteAudio(int mute) override { return Log("MuteAudio " + Num(mute)), result; }
    int DigitalInTracks(int all, LogicalChannelMask m) override
    {
        return Log("DigitalInTracks " + Num(all) + " " + Hex(m)), result;
    }
    int DigitalRouting(int enable) override { return Log("DigitalRouting " + Num(enable)), result; }
    void SlaveTrackNameMode(bool on) override { Log("SlaveTrackNameMode " + Num(on)); }
    void SlaveTrackNameButtonLight(int track) override { Log("SlaveTrackNameButtonLight " + Num(track)); }
    int ResetPeaks() override { return Log("ResetPeaks"), result; }
    int ScreenSaverLock(int lock) override { return Log("ScreenSaverLock " + Num(lock)), result; }

    int Edit(int op, const LinkEditRecord &r) override
    {
        // The whole record is kept because the log line holds only its tracks, the from range and
        // the number of points; a test reads the other fields from lastEdit.
        lastEdit = r;
        return Log("Edit " + Num(op) + " " + Hex(r.fromTracks) + " " + Hex(r.toTracks) + " " + Pos(r.fromStart) + " " +
                   Pos(r.fromEnd) + " points " + Num(r.pointCount)),
               result;
    }
    // The packed data is ignored: the record comes from lastEdit, whatever was passed in.
    void EditRecordOf(const NPEData *, LinkEditRecord *r) override { *r = lastEdit; }
    int UndoDimension() override { return undoDimension; }
    int UndoLevel() override { return undoLevel; }
    // Level 100 reads entry 0 again. The level must not be negative, since the remainder would be
    // negative too and fall outside the array.
    int UndoOperation(int level) override { return undoOperations[level % 100]; }
    int UndoEdit() override { return Log("UndoEdit"), result; }
    int RedoEdit() override { return Log("RedoEdit"), result; }
    int ResetUndo(int v) override { return Log("ResetUndo " + Num(v)), result; }

    unsigned long SampleRate() override { return rate; }
    bool HasAudio() override { return hasAudio; }
    // 96000 itself still gives 1; 192000 gives 2.
    unsigned long InterleaveFactor(unsigned long r) override { return r > 96000 ? 2 : 1; }
    int SetSampleRate(unsigned long r) override { return Log("SetSampleRate " + Num(r)), result; }
    int AudioFormat() override { return format; }
    int SetAudioFormat(int f) override { return Log("SetAudioFormat " + Num(f)), result; }
    int MarkPoint(SampleNumber at, int id, int type, const std::string &n, int multi) override
    {
        return Log("MarkPoint " + Pos(at) + " " + Num(id) + " " + Num(type) + " '" + n + "' " + Num(multi)), result;
    }
    int ReloadUndo(int levels) override { return Log("ReloadUndo " + Num(levels)), result; }
    uint64_t InstalledMemory() override { return memory; }
    int ScreenView(int which, int arg) override { return Log("ScreenView " + Num(which) + " " + Num(arg)), result; }
    void FirstTrack(int first, int count) override { Log("FirstTrack " + Num(first) + " " + Num(count)); }
    int SetParameter(int p, unsigned long v, int extra) override
    {
        Log("SetParameter " + Num(p) + " " + Num((long long)v) + " " + Num(extra));
        // Parameter 59 still answers result, while 60 and up answer 42 whatever result holds. The
        // call is logged in both cases.
        return p > 59 ? 42 : result;
    }
    int SetCurrentTime(tm *t) override
    {
        // The structure is copied, so it can be checked after the caller's own is gone. Only the
        // time of day is logged; the date has to be read from lastTime.
        lastTime = *t;
        return Log("SetCurrentTime " + Num(t->tm_hour) + ":" + Num(t->tm_min) + ":" + Num(t->tm_sec)), result;
    }

    int SaveState() override { return Log("SaveState"), result; }
    int ClearLocates() override { return Log("ClearLocates"), result; }
    int Mount() override { return Log("Mount"), result; }
    int Shutdown(int portable, int eject) override
    {
        return Log("Shutdown " + Num(portable) + " " + Num(eject)), result;
    }
    int ShowDebugStatus() override { return Log("ShowDebugStatus"), result; }
    int SynkenBlinken(unsigned long v) override { return Log("SynkenBlinken " + Num(v)), result; }
    int Nothing() override { return Log("Nothing"), result; }
    int ProjectSlots() override { return projectSlots; }
    bool ProjectDefined(int p) override
    {
        // Only the list decides; a number in it counts as defined even when it lies beyond
        // projectSlots.
        for (int d : defined)
            if (d == p)
                return true;
        return false;
    }
    // The answer is two past the one asked for, so 5 gives 7, and a caller that simply assumed p +
    // 1 would end up with a different number. Neither the defined list nor result plays a part.
    int NextFreeProject(int p) override { return Log("NextFreeProject " + Num(p)), p + 2; }
    int NameProject(int p, const std::string &n) override
    {
        return Log("NameProject " + Num(p) + " '" + n + "'"), result;
    }
    int CopyProject(int from, int to, bool audio) override
    {
        return Log("CopyProject " + Num(from) + " " + Num(to) + " " + Num(audio)), result;
    }
    int DeleteProject(int p) override { return Log("DeleteProject " + Num(p)), result; }
    int SwapProjects(int a, int b) override { return Log("SwapProjects " + Num(a) + " " + Num(b)), result; }
    int TrackName(int track, const std::string &n) override
    {
        return Log("TrackName " + Num(track) + " '" + n + "'"), result;
    }
    // Builds the name from the prefix and the track number: prefix "Gtr" and track 3 give "Gtr3".
    // With the prefix empty it is "3", so the name is not empty even then. Names set through the
    // other overload are only logged and do not come back here.
    std::string TrackName(int track) override { return name + Num(track); }
    int TrackNotes(int track, const std::string &text) override
    {
        return Log("TrackNotes " + Num(track) + " '" + text + "'"), result;
    }

    bool CanFlattenProject(int p, int front, int gaps, std::string *reason) override
    {
        // This query is logged, unlike most, so a test can check that it was asked before the
        // flattening began.
        Log("CanFlattenProject " + Num(p) + " " + Num(front) + " " + Num(gaps));
        // The reason is written only on refusal, so that is the one case that needs a valid
        // pointer; otherwise the caller's string is left untouched.
        if (!canFlatten)
            *reason = "Gaps in tracks";
        return canFlatten;
    }
    // Answers its own field rather than result, so the space needed and the outcome of the
    // commands can be set apart from each other.
    int FlattenFilesRequiredSpace(int p) override { return Log("FlattenFilesRequiredSpace " + Num(p)), requiredSpace; }
    int FlattenProjectFiles(int p, int front, int gaps, int mode) override
    {
        return Log("FlattenProjectFiles " + Num(p) + " " + Num(front) + " " + Num(gaps) + " " + Num(mode)), result;
    }
};

}  // namespace linktest
