// The link's commands as this unit runs them: the controller's senders (on
// the controller task), the song's, preferences' and display's setters, the
// engine's trigger and the unit clock. MORVA_InstallLinkPeers installs one.
#pragma once

#include "remote/link/LinkCommandTarget.h"

// Adapter between the link's abstract command interface and this unit. It has no data members, so
// instances are interchangeable and there is nothing to set up or release. Names that occur twice
// are pairs: the form without a value reads, the form with one writes. Commands returning int
// mostly give 0 for success, or the controller's own code.
class ControllerLinkTarget : public LinkCommandTarget {
public:
    bool ArchiverBusy() override;
    int State() override;
    int Direction() override;
    SampleNumber CurSample() override;
    SampleNumber MarkIn() override;
    // Counted in logical channels, while ArmMaskCopy below uses physical ones;
    // Physical2LogicalMask converts between the two.
    LogicalChannelMask ArmMask() override;
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask mask) override;
    PhysicalChannelMask InstalledStorageTracksMask() override;
    bool AutoPunchFlag() override;
    bool BlinkRecordFlag() override;
    int NumViewableTracks() override;
    bool RestoreSlaveArmMaskFlag() override;
    void RestoreSlaveArmMaskFlag(bool on) override;
    // Reads and writes a mask that the controller holds, so a stored copy outlives this object.
    PhysicalChannelMask ArmMaskCopy() override;
    void ArmMaskCopy(PhysicalChannelMask mask) override;
    void RaiseControllerPriority(bool on) override;
    void DirtyState(unsigned flags) override;
    void LinkSwitch(int on) override;
    void StartUpLinkMode(int mode) override;
    void CancelMessages(bool on) override;
    unsigned Random() override;

    int NumLogicalTracks() override;
    // True when the controller's requested track count is anything but 0.
    bool RequestMoreTracks() override;
    SampleNumber MarkOut() override;
    LogicalChannelMask RecordMask() override;
    // Asks the engine and not the controller, so it can differ from what ArmMask reports.
    bool EngineArmed() override;
    bool IsInstantRecordMode() override;
    bool TrackSoloFlag() override;
    bool AutoMarkInOutFlag() override;
    int ArmMode() override;
    int PhysicalTracksPerLogicalTrack() override;
    bool EditAllTracks() override;
    void SlaveTrackName(int masterTrack, const std::string &name) override;

    int StopAt(SampleNumber at) override;
    void AbortRecordFlag(int on) override;
    int Play(int mode, unsigned long counter) override;
    int Record(unsigned long counter) override;
    void Wind(int direction) override;
    // Setter of the position alone; GotoSample is the separate command that returns a code.
    void CurSample(SampleNumber at) override;
    int PauseRI8(SampleNumber at, int pause) override;
    int StartRI8(int mode, unsigned long counter) override;
    int CueRI8(SampleNumber at) override;
    int GotoSample(SampleNumber at) override;
    int Scrub(int state) override;
    int ShuttleToSeekSpeed(long speed, unsigned long counter) override;
    void UpdateTransport() override;
    int SyncJog(int mode, int value, unsigned long counter) override;
    int AbortSyncJog() override;
    // The result pointer is handed on to the controller unchecked by this class, so the caller
    // must keep it valid for the length of the call.
    int SlipDelta(int samples, int track, unsigned short *result) override;
    int MoveAudio(SampleNumber offset) override;
    int ShowPllLock(int on) override;
    // Claims the engine's trigger under the link's own owner number; true means the link now has
    // it.
    bool ClaimTrigger() override;
    int AlignmentCheck() override;
    int AlignmentData(SampleNumber at, unsigned long value) override;
    // Turns a requested counter into the one the audio side can start on. Use the returned value,
    // which may differ from the one passed in.
    unsigned long GoBoundary(unsigned long counter) override;
    SampleNumber PauseBoundary(SampleNumber at) override;

    void MarkIn(SampleNumber at) override;
    void MarkOut(SampleNumber at) override;
    int TrackArm(int track) override;
    int MultiTrackArm(LogicalChannelMask mask, int count) override;
    int SetEditMask(LogicalChannelMask mask) override;
    int SetSoloMask(PhysicalChannelMask mask, int value) override;
    int SetZoomSoloMask(PhysicalChannelMask mask, int value) override;
    int MuteAudio(int mute) override;
    int DigitalInTracks(int allTracks, LogicalChannelMask tracks) override;
    int DigitalRouting(int enable) override;
    void SlaveTrackNameMode(bool on) override;
    void SlaveTrackNameButtonLight(int track) override;
    int ResetPeaks() override;
    int ScreenSaverLock(int lock) override;

    // Overwrites the system's shared edit parameters with the record before it starts the
    // operation, so values set there earlier are lost.
    int Edit(int op, const LinkEditRecord &record) override;
    // The record is both input and output: fields that are not filled keep what they held, so
    // initialise it before the call.
    void EditRecordOf(const NPEData *npe, LinkEditRecord *record) override;
    int UndoDimension() override;
    int UndoLevel() override;
    int UndoOperation(int level) override;
    int UndoEdit() override;
    int RedoEdit() override;
    int ResetUndo(int value) override;

    unsigned long SampleRate() override;
    bool HasAudio() override;
    unsigned long InterleaveFactor(unsigned long rate) override;
    int SetSampleRate(unsigned long rate) override;
    int AudioFormat() override;
    int SetAudioFormat(int format) override;
    // The meaning of id depends on multi, and negative ids from -1 to -3 select the in, out and
    // reference marks.
    int MarkPoint(SampleNumber at, int id, int type, const std::string &name, int multi) override;
    int ReloadUndo(int levels) override;
    uint64_t InstalledMemory() override;
    int ScreenView(int which, int argument) override;
    void FirstTrack(int first, int viewable) override;
    // The value may be a plain number, a sample position or several packed fields, depending on
    // the parameter; extra is used by a few parameters and ignored by the rest.
    int SetParameter(int parameter, unsigned long value, int extra) override;
    int SetCurrentTime(tm *t) override;

    int SaveState() override;
    int ClearLocates() override;
    // Runs the mount, the conversion and the project load in one call, so it returns when all of
    // them are done or one has failed.
    int Mount() override;
    int Shutdown(int portable, int eject) override;
    int ShowDebugStatus() override;
    int SynkenBlinken(unsigned long value) override;
    int Nothing() override;
    // The fixed capacity of the project table, not the number of projects in use; ProjectDefined
    // tells which slots are filled.
    int ProjectSlots() override;
    bool ProjectDefined(int project) override;
    int NextFreeProject(int project) override;
    int NameProject(int project, const std::string &name) override;
    int CopyProject(int from, int to, bool copyAudio) override;
    int DeleteProject(int project) override;
    int SwapProjects(int a, int b) override;
    int TrackName(int track, const std::string &name) override;
    // Returns a copy, which is empty if the track has no name or there is no song.
    std::string TrackName(int track) override;
    int TrackNotes(int track, const std::string &text) override;

    // Not a pure query: it changes the controller's fill options as a side effect. The reason may
    // be null if the caller does not want the text.
    bool CanFlattenProject(int project, int fillFront, int fillGaps, std::string *reason) override;
    int FlattenFilesRequiredSpace(int project) override;
    int FlattenProjectFiles(int project, int fillFront, int fillGaps, int mode) override;
};
