// The controller's command catalogue: one row per command, in declaration
// order. Every sender, command class, name text, trace and Do declaration
// is generated from this list, so they cannot drift apart.
//
// A row is X(kind, Name, (parameters), (arguments)):
//   Name         the sender Controller::Name, the class NameContCommand,
//                the name text "Name" and the work method Controller::DoName
//   parameters   the one parameter list all four share (at most five)
//   kind         OWN: DoName has its body beside the controller's other
//                code; HEARTBEAT for Tick, which has no sender (the
//                controller's queue timer posts it) and never traces
// Parameters are named p0 to p4 in order: word i holds parameter pi.
#pragma once

#include "model/ChannelMask.h"

// The rows name the seven classes declared here only through pointers, so these declarations are
// enough and the catalogue needs none of their full headers. Code that looks inside one of the
// objects has to include its real header. A row that took such a class by value could still be
// declared, but the generated function could not be defined or called until the class is complete.
// AsyncClipArray itself is used by one row, StartAsynchronousClip. Its counterpart
// StopAsynchronousClip takes a PhysicalChannelMask instead, so the two cannot share the same
// argument.
class AsyncClipArray;
// Used by four rows, but not at one fixed position: it is p0 in MergeProjects and AddWaveforms,
// and p1 in MarkProject and AddFlatFiles, where an int comes first. Code that picks the pointer
// out of a command's words must therefore go by the row and not by the type. For MarkProject word
// 0 is the int and word 1 the DataSet pointer. For MergeProjects word 0 is the DataSet pointer and
// word 1 is a LongOpBlock pointer.
class DataSet;
// Serves the single row ImportEntry, as p0. That row carries four parameters in words 0 to 3: this
// pointer, an int, a SampleNumber pointer and a second int. It has room for one more before it
// reaches the limit of five.
class DirEntry;
// Its position depends on the row: p0 in the NPE rows, p1 in MergeProjects and RecoverProject, p2
// in MakeZU2424Project and ReclaimSpace, p3 in RepairProject. DoNPEErase and DoNPEInsert hand the
// pointer through EditFrame to RunEditWork, which tests it before printing one line per selected
// track. These two commands can therefore run with a null block, and they then do the same edit
// without the progress lines. Keep that test when changing the edit path, since the row itself
// cannot say whether null is allowed.
class LongOpBlock;
// Serves the single row RepairProject, as p2, between two ints and the LongOpBlock pointer in p3.
// The parameter is not const, so the work method may write to the object through it, and a caller
// should not pass one it needs unchanged.
class ProjectErrors;
// Rows pass positions by address, so one position takes one parameter and one word whatever the
// size of the class. Cycle passes two, as p0 and p1. SyncPlay also passes two, as p2 and p4 with
// an int between them, and is the one row that uses all five parameters, so nothing can be added
// to it without raising the limit everywhere the list is expanded. The work methods receive the
// pointer too, unlike helpers such as EditSpaceCheck, which take a SampleNumber by value and so
// need its full definition.
class SampleNumber;
// Needed by MakeProjNotesDoc, whose row writes the type as ::Song. The controller has a member
// function called Song, so inside the scope of Controller the plain name finds that function and
// the parameter list would not compile. The leading colons go straight to this class at global
// scope. Keep them in that row, and write them in a new row that takes a song. The same applies to
// another type whose name a controller member also bears; the edit code writes ::RegionList for
// this reason.
class Song;

// X is a macro supplied by the user of the list, and it must accept both kinds. The inner
// parentheses keep each row at four arguments: without them Play would pass six, because its
// commas would split. A row without parameters still needs both empty pairs. Play yields Play,
// PlayContCommand, "Play" and DoPlay. No separator stands between rows, so X must bring its own
// comma or semicolon. Rows are joined by backslashes, so a line comment here would swallow all the
// rows after it, and a row added after TrackNote needs a backslash on TrackNote first.
#define MORVA_CONTROLLER_COMMANDS(X)                                                                                   \
    X(OWN, Stop, (int p0), (p0))                                                                                       \
    X(OWN, StopAt, (SampleNumber * p0), (p0))                                                                          \
    X(OWN, Play, (int p0, unsigned long p1), (p0, p1))                                                                 \
    X(OWN, Record, (unsigned long p0), (p0))                                                                           \
    X(OWN, Rewind, (), ())                                                                                             \
    X(OWN, FastForward, (), ())                                                                                        \
    X(OWN, Scrub, (int p0), (p0))                                                                                      \
    X(OWN, Shuttle, (int p0, unsigned int p1), (p0, p1))                                                               \
    X(OWN, Jog, (int p0, unsigned int p1), (p0, p1))                                                                   \
    X(OWN, ShuttleSpeed, (int p0, int p1), (p0, p1))                                                                   \
    X(OWN, ShuttleToSeekSpeed, (long p0, unsigned long p1), (p0, p1))                                                  \
    X(OWN, PlaySnippet, (int p0), (p0))                                                                                \
    X(OWN, GotoSample, (SampleNumber * p0, int p1), (p0, p1))                                                          \
    X(OWN, GotoSampleWithSlip, (SampleNumber * p0), (p0))                                                              \
    X(OWN, NextLocPoint, (SampleNumber * p0, int p1, int p2), (p0, p1, p2))                                            \
    X(OWN, PauseRI8, (SampleNumber * p0, int p1), (p0, p1))                                                            \
    X(OWN, StartRI8, (int p0, unsigned long p1), (p0, p1))                                                             \
    X(OWN, CueRI8, (SampleNumber * p0), (p0))                                                                          \
    X(OWN, SyncJog, (int p0, int p1, unsigned long p2), (p0, p1, p2))                                                  \
    X(OWN, SyncPlay, (int p0, unsigned long p1, SampleNumber *p2, int p3, SampleNumber *p4), (p0, p1, p2, p3, p4))     \
    X(OWN, SlipDelta, (int p0, int p1, unsigned short *p2), (p0, p1, p2))                                              \
    X(OWN, AbortSyncJog, (), ())                                                                                       \
    X(OWN, AlignmentCheck, (), ())                                                                                     \
    X(OWN, AlignmentData, (SampleNumber * p0, unsigned long p1), (p0, p1))                                             \
    X(OWN, ShowPllLock, (int p0), (p0))                                                                                \
    X(OWN, FootLastLoc, (), ())                                                                                        \
    X(OWN, FootTogglePunch, (), ())                                                                                    \
    X(OWN, FootTogglePlay, (), ())                                                                                     \
    X(OWN, StartAsynchronousClip, (AsyncClipArray * p0), (p0))                                                         \
    X(OWN, StopAsynchronousClip, (PhysicalChannelMask * p0), (p0))                                                     \
    X(OWN, ResetSlips, (), ())                                                                                         \
    X(HEARTBEAT, Tick, (), ())                                                                                         \
    X(OWN, Cycle, (SampleNumber * p0, SampleNumber * p1), (p0, p1))                                                    \
    X(OWN, TrackArm, (int p0), (p0))                                                                                   \
    X(OWN, TrackInput, (int p0), (p0))                                                                                 \
    X(OWN, MonitorInputsFlag, (int p0, int p1), (p0, p1))                                                              \
    X(OWN, MultiTrackArm, (LogicalChannelMask * p0, int p1), (p0, p1))                                                 \
    X(OWN, MultiTrackMonitor, (LogicalChannelMask * p0, int p1), (p0, p1))                                             \
    X(OWN, ArmAll, (), ())                                                                                             \
    X(OWN, RecSafeFlag, (int p0), (p0))                                                                                \
    X(OWN, RecClear, (), ())                                                                                           \
    X(OWN, AutoInputFlag, (int p0), (p0))                                                                              \
    X(OWN, SuperReclaimFlag, (int p0), (p0))                                                                           \
    X(OWN, PreRollFlag, (int p0), (p0))                                                                                \
    X(OWN, PreEdit, (int p0), (p0))                                                                                    \
    X(OWN, ResetUndo, (int p0), (p0))                                                                                  \
    X(OWN, UndoNPE, (), ())                                                                                            \
    X(OWN, UndoEdit, (), ())                                                                                           \
    X(OWN, RedoEdit, (), ())                                                                                           \
    X(OWN, NPERePunch, (LongOpBlock * p0), (p0))                                                                       \
    X(OWN, NPECopy, (LongOpBlock * p0), (p0))                                                                          \
    X(OWN, NPECut, (LongOpBlock * p0), (p0))                                                                           \
    X(OWN, NPEPaste, (LongOpBlock * p0), (p0))                                                                         \
    X(OWN, NPEMove, (LongOpBlock * p0), (p0))                                                                          \
    X(OWN, NPELoop, (LongOpBlock * p0), (p0))                                                                          \
    X(OWN, NPEErase, (LongOpBlock * p0), (p0))                                                                         \
    X(OWN, NPESlide, (LongOpBlock * p0), (p0))                                                                         \
    X(OWN, NPESlideStart, (LongOpBlock * p0), (p0))                                                                    \
    X(OWN, NPEReverse, (LongOpBlock * p0), (p0))                                                                       \
    X(OWN, NPEGainChange, (LongOpBlock * p0), (p0))                                                                    \
    X(OWN, NPEInsert, (LongOpBlock * p0), (p0))                                                                        \
    X(OWN, ImportEntry, (DirEntry * p0, int p1, SampleNumber *p2, int p3), (p0, p1, p2, p3))                           \
    X(OWN, MakeZU2424Project, (const char *p0, const char *p1, LongOpBlock *p2), (p0, p1, p2))                         \
    X(OWN, InjectZU2424AudioFiles, (const char *p0, LongOpBlock *p1), (p0, p1))                                        \
    X(OWN, Listen, (int p0), (p0))                                                                                     \
    X(OWN, SampleRate, (long p0, int p1), (p0, p1))                                                                    \
    X(OWN, SmpteRate, (int p0), (p0))                                                                                  \
    X(OWN, BiphaseRate, (int p0), (p0))                                                                                \
    X(OWN, BiphaseBus, (int p0), (p0))                                                                                 \
    X(OWN, BiphaseCounter, (SampleNumber * p0), (p0))                                                                  \
    X(OWN, StartTime, (SampleNumber * p0), (p0))                                                                       \
    X(OWN, AudioFormat, (int p0), (p0))                                                                                \
    X(OWN, FreewheelFrames, (int p0), (p0))                                                                            \
    X(OWN, VideoRate, (int p0), (p0))                                                                                  \
    X(OWN, SyncOutput, (int p0), (p0))                                                                                 \
    X(OWN, SyncFrames, (int p0), (p0))                                                                                 \
    X(OWN, AudioLevel, (int p0), (p0))                                                                                 \
    X(OWN, SetDigitalIO, (), ())                                                                                       \
    X(OWN, DigitalAssign, (), ())                                                                                      \
    X(OWN, SetSDQFactor, (int p0, int p1), (p0, p1))                                                                   \
    X(OWN, VariSpeedFactor, (int p0), (p0))                                                                            \
    X(OWN, VariSpeedFlag, (int p0), (p0))                                                                              \
    X(OWN, SlaveSyncFlag, (int p0), (p0))                                                                              \
    X(OWN, SlaveChaseFlag, (int p0), (p0))                                                                             \
    X(OWN, RechaseMode, (int p0), (p0))                                                                                \
    X(OWN, SoloMode, (int p0), (p0))                                                                                   \
    X(OWN, TrackSolo, (int p0, int p1), (p0, p1))                                                                      \
    X(OWN, ZoomTrackSolo, (int p0, int p1), (p0, p1))                                                                  \
    X(OWN, SetTrackSolo, (int p0, int p1), (p0, p1))                                                                   \
    X(OWN, SetZoomTrackSolo, (int p0, int p1), (p0, p1))                                                               \
    X(OWN, SetSoloMask, (PhysicalChannelMask * p0, int p1), (p0, p1))                                                  \
    X(OWN, SetZoomSoloMask, (PhysicalChannelMask * p0, int p1), (p0, p1))                                              \
    X(OWN, SetTrackEdit, (int p0), (p0))                                                                               \
    X(OWN, SetEditMask, (LogicalChannelMask * p0, int p1), (p0, p1))                                                   \
    X(OWN, SetEditFlag, (int p0), (p0))                                                                                \
    X(OWN, MuteAudio, (int p0, unsigned long p1), (p0, p1))                                                            \
    X(OWN, XfadeTime, (int p0, int p1, int p2, int p3), (p0, p1, p2, p3))                                              \
    X(OWN, SyncOffset, (SampleNumber * p0, int p1), (p0, p1))                                                          \
    X(OWN, MuteTracks, (LogicalChannelMask * p0), (p0))                                                                \
    X(OWN, QuickSlaveSyncFlag, (int p0), (p0))                                                                         \
    X(OWN, RovazUrizFlag, (int p0, int p1), (p0, p1))                                                                  \
    X(OWN, NetworkLinkFlag, (int p0, int p1), (p0, p1))                                                                \
    X(OWN, TCPNetworkLinkFlag, (int p0), (p0))                                                                         \
    X(OWN, RovazUrizSolo, (int p0), (p0))                                                                              \
    X(OWN, RovazUrizID, (int p0), (p0))                                                                                \
    X(OWN, DefineLocatePoints, (), ())                                                                                 \
    X(OWN, RemovePoint, (int p0, int p1), (p0, p1))                                                                    \
    X(OWN, MoveAudio, (SampleNumber * p0), (p0))                                                                       \
    X(OWN, WriteVerifyFlag, (int p0), (p0))                                                                            \
    X(OWN, ForceSyncReset, (), ())                                                                                     \
    X(OWN, WaveNoiseFloor, (int p0), (p0))                                                                             \
    X(OWN, IORouting, (), ())                                                                                          \
    X(OWN, LiveRecord192Mode, (int p0), (p0))                                                                          \
    X(OWN, ResetPrefs, (), ())                                                                                         \
    X(OWN, Nothing, (), ())                                                                                            \
    X(OWN, GotoProject, (int p0, const char *p1), (p0, p1))                                                            \
    X(OWN, CopyProject, (int p0, int p1, bool p2), (p0, p1, p2))                                                       \
    X(OWN, DeleteProject, (int p0, int p1), (p0, p1))                                                                  \
    X(OWN, RepairProject, (int p0, int p1, ProjectErrors *p2, LongOpBlock *p3), (p0, p1, p2, p3))                      \
    X(OWN, MarkProject, (int p0, DataSet *p1), (p0, p1))                                                               \
    X(OWN, MergeProjects, (DataSet * p0, LongOpBlock * p1), (p0, p1))                                                  \
    X(OWN, RebuildWaves, (LongOpBlock * p0), (p0))                                                                     \
    X(OWN, SwapProjects, (int p0, int p1), (p0, p1))                                                                   \
    X(OWN, NameProject, (int p0, const char *p1, const char *p2, const char *p3), (p0, p1, p2, p3))                    \
    X(OWN, SetPrefs, (), ())                                                                                           \
    X(OWN, ReloadUndo, (int p0), (p0))                                                                                 \
    X(OWN, AddWaveforms, (DataSet * p0), (p0))                                                                         \
    X(OWN, AddFlatFiles, (int p0, DataSet *p1, bool p2), (p0, p1, p2))                                                 \
    X(OWN, RefreshWaves, (), ())                                                                                       \
    X(OWN, FlattenProjectFiles, (int p0, LongOpBlock *p1, int p2), (p0, p1, p2))                                       \
    X(OWN, FlattenFilesRequiredSpace, (int p0, long long *p1), (p0, p1))                                               \
    X(OWN, EraseAll, (), ())                                                                                           \
    X(OWN, RecoverProject, (int p0, LongOpBlock *p1, int p2), (p0, p1, p2))                                            \
    X(OWN, ReclaimSpace, (int p0, int *p1, LongOpBlock *p2, int p3), (p0, p1, p2, p3))                                 \
    X(OWN, ConvertAll, (LongOpBlock * p0), (p0))                                                                       \
    X(OWN, DirtyState, (unsigned int p0), (p0))                                                                        \
    X(OWN, SaveState, (int p0), (p0))                                                                                  \
    X(OWN, SaveAll, (int p0), (p0))                                                                                    \
    X(OWN, SaveFileNameTemplate, (const char *p0), (p0))                                                               \
    X(OWN, LoadFileNameTemplate, (const char *p0), (p0))                                                               \
    X(OWN, MakeProjNotesDoc, (const char *p0, int p1, ::Song *p2, bool p3), (p0, p1, p2, p3))                          \
    X(OWN, MakeDiskNotesDoc, (const char *p0, bool p1), (p0, p1))                                                      \
    X(OWN, ProjNote, (int p0, int p1, const char *p2), (p0, p1, p2))                                                   \
    X(OWN, Mount, (), ())                                                                                              \
    X(OWN, Unmount, (int p0, int p1), (p0, p1))                                                                        \
    X(OWN, Shutdown, (LongOpBlock * p0, int p1, int p2, int p3), (p0, p1, p2, p3))                                     \
    X(OWN, StressTest, (int p0), (p0))                                                                                 \
    X(OWN, SeamlessTracks, (int p0), (p0))                                                                             \
    X(OWN, MakeAllProjNotesDocs, (LongOpBlock * p0), (p0))                                                             \
    X(OWN, TrackNote, (int p0, int p1, const char *p2), (p0, p1, p2))
