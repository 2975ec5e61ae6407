// What a slave's link task does to the rest of the recorder when it runs a
// command the master sent: the controller's senders (each blocks until the
// controller task has run it), the song's, preferences' and display's
// setters, the engine's trigger and the clock. The shell installs one at
// start-up (RovazUriz::InstallTarget); tests install a recording double.
// Results are the controller's: 0 done, anything else failed.
#pragma once

#include <cstdint>
#include <string>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"

class NPEData;
struct tm;

// The edit a master repeats on its slaves, as the slave's edit record holds
// it before the operation runs. Track masks are already cut to the tracks
// this unit has.
struct LinkEditRecord {
    static constexpr int kMaxPoints = 99;
    PhysicalChannelMask fromTracks;
    PhysicalChannelMask toTracks;
    SampleNumber fromStart, fromEnd, fromRef, toStart;
    int loopCount = 0;
    long slideTime = 0;
    int xfadeTime = 0;
    long xfadeCount = 0;
    int editMode = 0;
    long gainStart = 0;
    long gainEnd = 0;
    int pointCount = 0;
    SampleNumber points[kMaxPoints];
    int pointTypes[kMaxPoints] = {};
};

class LinkCommandTarget {
public:
    virtual ~LinkCommandTarget() = default;

    // ---- the unit --------------------------------------------------------
    virtual bool ArchiverBusy() = 0;
    virtual int State() = 0;  // 0 stopped, 1 playing, 2 recording, 3 winding
    virtual int Direction() = 0;
    virtual SampleNumber CurSample() = 0;
    virtual SampleNumber MarkIn() = 0;
    virtual LogicalChannelMask ArmMask() = 0;
    virtual LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask mask) = 0;
    virtual PhysicalChannelMask InstalledStorageTracksMask() = 0;
    virtual bool AutoPunchFlag() = 0;
    virtual bool BlinkRecordFlag() = 0;
    virtual int NumViewableTracks() = 0;
    // The arm mask a slave saves when broadcast mode starts and restores at
    // the next cue.
    virtual bool RestoreSlaveArmMaskFlag() = 0;
    virtual void RestoreSlaveArmMaskFlag(bool on) = 0;
    virtual PhysicalChannelMask ArmMaskCopy() = 0;
    virtual void ArmMaskCopy(PhysicalChannelMask mask) = 0;
    // The controller task's priority raised for a time-critical command
    // (on) and back (off).
    virtual void RaiseControllerPriority(bool on) = 0;
    virtual void DirtyState(unsigned flags) = 0;
    virtual void LinkSwitch(int on) = 0;  // the controller's link switch
    virtual void StartUpLinkMode(int mode) = 0;
    virtual void CancelMessages(bool on) = 0;  // the dialog manager's cancel flag
    // A random number (the staggered ID request after a scan).
    virtual unsigned Random() = 0;

    // ---- what a master's senders read -----------------------------------
    virtual int NumLogicalTracks() = 0;    // the master's own
    virtual bool RequestMoreTracks() = 0;  // the master shows slave tracks
    virtual SampleNumber MarkOut() = 0;
    virtual LogicalChannelMask RecordMask() = 0;
    virtual bool EngineArmed() = 0;  // the engine's arm mask has one of tracks 1 to 24
    virtual bool IsInstantRecordMode() = 0;
    virtual bool TrackSoloFlag() = 0;
    virtual bool AutoMarkInOutFlag() = 0;
    virtual int ArmMode() = 0;
    virtual int PhysicalTracksPerLogicalTrack() = 0;
    virtual bool EditAllTracks() = 0;  // the edit mask holds every valid track
    // The song's copy of a slave track's name, by the master's track.
    virtual void SlaveTrackName(int masterTrack, const std::string &name) = 0;

    // ---- transport ---------------------------------------------------------
    virtual int StopAt(SampleNumber at) = 0;
    virtual void AbortRecordFlag(int on) = 0;
    virtual int Play(int mode, unsigned long counter) = 0;
    virtual int Record(unsigned long counter) = 0;
    virtual void Wind(int direction) = 0;  // direction and state 3
    virtual void CurSample(SampleNumber at) = 0;
    virtual int PauseRI8(SampleNumber at, int pause) = 0;
    virtual int StartRI8(int mode, unsigned long counter) = 0;
    virtual int CueRI8(SampleNumber at) = 0;
    virtual int GotoSample(SampleNumber at) = 0;
    virtual int Scrub(int state) = 0;
    virtual int ShuttleToSeekSpeed(long speed, unsigned long counter) = 0;
    virtual void UpdateTransport() = 0;
    virtual int SyncJog(int mode, int value, unsigned long counter) = 0;
    virtual int AbortSyncJog() = 0;
    virtual int SlipDelta(int samples, int track, unsigned short *result) = 0;
    virtual int MoveAudio(SampleNumber offset) = 0;
    virtual int ShowPllLock(int on) = 0;
    // Claims the engine's alignment trigger for the link task: true when taken.
    virtual bool ClaimTrigger() = 0;
    virtual int AlignmentCheck() = 0;
    virtual int AlignmentData(SampleNumber at, unsigned long value) = 0;
    // Realigns a counter to the engine's next start boundary.
    virtual unsigned long GoBoundary(unsigned long counter) = 0;
    // Where a timed stop at a sample leaves the transport.
    virtual SampleNumber PauseBoundary(SampleNumber at) = 0;

    // ---- arming and masks --------------------------------------------------
    virtual void MarkIn(SampleNumber at) = 0;
    virtual void MarkOut(SampleNumber at) = 0;
    virtual int TrackArm(int track) = 0;
    virtual int MultiTrackArm(LogicalChannelMask mask, int count) = 0;
    virtual int SetEditMask(LogicalChannelMask mask) = 0;
    virtual int SetSoloMask(PhysicalChannelMask mask, int value) = 0;
    virtual int SetZoomSoloMask(PhysicalChannelMask mask, int value) = 0;
    virtual int MuteAudio(int mute) = 0;
    virtual int DigitalInTracks(int allTracks, LogicalChannelMask tracks) = 0;
    virtual int DigitalRouting(int enable) = 0;
    virtual void SlaveTrackNameMode(bool on) = 0;
    virtual void SlaveTrackNameButtonLight(int track) = 0;
    virtual int ResetPeaks() = 0;
    virtual int ScreenSaverLock(int lock) = 0;

    // ---- edits and undo ----------------------------------------------------
    // Fills the unit's edit record and runs operation `op` (a known code).
    virtual int Edit(int op, const LinkEditRecord &record) = 0;
    // What a master's edit record holds, for the slaves (the true point
    // count, the first kMaxPoints points); a null record leaves it empty.
    virtual void EditRecordOf(const NPEData *npe, LinkEditRecord *record) = 0;
    virtual int UndoDimension() = 0;
    virtual int UndoLevel() = 0;
    virtual int UndoOperation(int level) = 0;
    virtual int UndoEdit() = 0;
    virtual int RedoEdit() = 0;
    virtual int ResetUndo(int value) = 0;

    // ---- settings ------------------------------------------------------------
    virtual unsigned long SampleRate() = 0;
    virtual bool HasAudio() = 0;
    virtual unsigned long InterleaveFactor(unsigned long rate) = 0;
    virtual int SetSampleRate(unsigned long rate) = 0;
    virtual int AudioFormat() = 0;
    virtual int SetAudioFormat(int format) = 0;
    // The locate points: in (-1), out (-2), reference (-3) or point `id`;
    // `multi` 1 a multi-mark in, 2 a multi-mark out.
    virtual int MarkPoint(SampleNumber at, int id, int type, const std::string &name, int multi) = 0;
    virtual int ReloadUndo(int levels) = 0;
    virtual uint64_t InstalledMemory() = 0;
    // Display parameter 28: the view setting `which` with its argument.
    virtual int ScreenView(int which, int argument) = 0;
    virtual void FirstTrack(int first, int viewable) = 0;
    // Every other parameter: its plain setter. Unknown numbers give 42.
    virtual int SetParameter(int parameter, unsigned long value, int extra) = 0;
    // Moves the unit's clock (never the host's) to a local time.
    virtual int SetCurrentTime(tm *t) = 0;

    // ---- state, disks and projects ----------------------------------------
    virtual int SaveState() = 0;
    virtual int ClearLocates() = 0;
    virtual int Mount() = 0;  // mount, convert and load the current project
    virtual int Shutdown(int portable, int eject) = 0;
    virtual int ShowDebugStatus() = 0;
    virtual int SynkenBlinken(unsigned long value) = 0;
    virtual int Nothing() = 0;
    virtual int ProjectSlots() = 0;  // the project directory's size
    virtual bool ProjectDefined(int project) = 0;
    virtual int NextFreeProject(int project) = 0;
    virtual int NameProject(int project, const std::string &name) = 0;
    virtual int CopyProject(int from, int to, bool copyAudio) = 0;
    virtual int DeleteProject(int project) = 0;
    virtual int SwapProjects(int a, int b) = 0;
    virtual int TrackName(int track, const std::string &name) = 0;
    virtual std::string TrackName(int track) = 0;
    virtual int TrackNotes(int track, const std::string &text) = 0;

    // ---- flattening ------------------------------------------------------------
    // Whether the project can be flattened with the fill choices; `reason`
    // says why not. 33 from the space check: the disk is too full.
    virtual bool CanFlattenProject(int project, int fillFront, int fillGaps, std::string *reason) = 0;
    virtual int FlattenFilesRequiredSpace(int project) = 0;
    virtual int FlattenProjectFiles(int project, int fillFront, int fillGaps, int mode) = 0;
};
