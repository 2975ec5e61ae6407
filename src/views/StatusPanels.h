// The status panels of the main page, each a panel of labelled read-outs
// built from its constant table: the caption "Digital", the digital input
// and output format, the sync panel (rates, sources and lamps, offset,
// link), the transport panel (varispeed, automatic modes, rolls) and the
// edit panel (crossfades, last edit, undo level, marks and range).
//
// The page pushes values through the update operations whenever the
// recorder reports a change (and pulls the sync, transport and edit values
// on every tick), and calls each panel's Animate with its slow flash phase
// (non-zero in the lit half), which drives the blinking rows. While they
// format, the panels read a few settings of the controller, the engine and
// the synchroniser (plain reads); every operation runs under the page's
// window lock.
#pragma once

#include "model/SampleNumber.h"
#include "views/StatusControls.h"

namespace views {

extern const ControlType digitalTextStatusControls[1];
extern const ControlType digitalStatusControls[1];
extern const ControlType syncStatusControls[10];
extern const ControlType transportStatusControls[8];
extern const ControlType editStatusControls[8];

// The caption "Digital"; its read-out is hidden.
class DigitalTextView : public LabelStatusControlsView {
public:
    DigitalTextView(platform::Bitmap *bitmap, Rect frame, const char *name);
};

class DigitalStatusView : public LabelStatusControlsView {
public:
    DigitalStatusView(platform::Bitmap *bitmap, Rect frame, const char *name);
    // The digital format setting (bit 0 set: S/PDIF rather than AES/EBU)
    // and the speed factor of the sample rate (1, 2 or 4).
    void UpdateStatus(int format, int rateFactor);
    const char *StatusText() const { return statusText; }

private:
    int32_t format = 0;
    int32_t rateFactor = 0;
    char statusText[16] = {};
};

class SyncStatusView : public LabelStatusControlsView {
public:
    SyncStatusView(platform::Bitmap *bitmap, Rect frame, const char *name, bool divider);
    void UpdateSampleStatus(long sampleRate, int audioFormat);
    // The SYNC and CHASE lights, the S/PDIF bit of the digital format, the
    // biased sync offset with its sign, the drift display preference.
    void UpdateSyncStatus(int syncLight, int chaseLight, int spdif, SampleNumber offset, int sign, int showDrift);
    void UpdateLinkStatus(int linkOn, int linkID, int soloActive, int soloID);
    void Animate(int flash);
    const char *LinkText() const { return linkText; }
    const char *SoloText() const { return soloText; }

protected:
    // The incoming timecode's rate code as the controller reads it (-1
    // without a controller).
    virtual int IncomingTimecodeRate();

private:
    int32_t showDrift = 0;
    char linkText[32] = {};
    char soloText[32] = {};
    int32_t soloActive = 0;
};

class TransportStatusView : public LabelStatusControlsView {
public:
    TransportStatusView(platform::Bitmap *bitmap, Rect frame, const char *name, bool divider);
    // Varispeed is in hundredths of a percent, or in cents when `inCents`.
    void UpdateTransportStatus(int autoInput, int autoPlay, int autoPunch, int preRollOn, int preRoll, int postRoll,
                               int cycleLight, int varispeedLight, int varispeed, int inCents, int nudgeActive);
    void Animate(int flash);

private:
    int32_t nudgeActive = 0;
};

class EditStatusView : public LabelStatusControlsView {
public:
    EditStatusView(platform::Bitmap *bitmap, Rect frame, const char *name, bool divider);
    void UpdateEditStatus(int recordCrossfade, int editCrossfade, int undoLevels, int undoInUse, int lastOperation);
    // IN, OUT and the sync point (biased, each possibly invalid).
    void UpdateMarkStatus(int displayMode, SampleNumber in, SampleNumber out, SampleNumber sync, int waitingForSync);
    void Animate(int flash);

private:
    int32_t waitingForSync = 0;
};

}  // namespace views
