// The routing pages of "I/O ROUTING:": which input feeds each track, which
// track each output carries, the standard routing put back, the tracks of
// the two-channel digital input and output, and the tracks that take their
// input from the multichannel digital card. Every setting is the current
// project's (model/Song.h); every page marks the project dirty when it
// stores.
//
// | page                    | keys                                 | stores and applies                     |
// |-------------------------|--------------------------------------|----------------------------------------|
// | InputRoutingDialog      | the field picks an input (1 to 24),  | each key press into the song at once;  |
// |                         | a track key routes it to the track   | ENTER applies it to the card, CANCEL   |
// |                         | (again: back to its standard input)  | puts back the opening's 48 entries and |
// |                         |                                      | applies them                           |
// | OutputRoutingDialog     | the field picks a track (1 to 48),   | as the input page, over outputs 1-24   |
// |                         | track keys 1 to 24 pick its output   |                                        |
// | ResetRoutingDialog      | IN, OUT or BOTH (BOTH first)         | on ENTER, applied                      |
// | Digital2ChRoutingDialog | four track fields (0: none); an      | on ENTER after its checks, applied by  |
// |                         | input field sets its output field    | the digital I/O set-up                 |
// | DigitalInTracksDialog   | ALL or SELECT, track keys pick       | on ENTER; ALL keeps the stored         |
// |                         |                                      | selection for a later SELECT           |
//
// Standard routing: track t is fed by input t below 24 and by input t - 24
// from 24 on; output o carries track o for o below 24, nothing above.
//
// The input and output pages show the routing on the track keys and their
// EDIT keys: blinking (flipped every second dialog tick) where the selected
// input feeds the track or the selected track is on the output, lit where
// the routing differs from the standard one, dark otherwise. They take the
// track lights from the controller while open (the dialog base gives them
// back). Track keys of tracks without audio hardware do nothing.
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls that wait for the controller task.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "model/ChannelMask.h"

class NumericField;
class TrackSelectField;

namespace routing {

constexpr int kTracks = 48;
constexpr int kInputs = 24;
constexpr int kPageOutputs = 24;  // the outputs the pages edit
constexpr int kOutputs = 48;      // the outputs a project stores

// The standard input of a track and the standard track of an output (-1:
// none).
constexpr int StandardInput(int track) { return track < kInputs ? track : track - kInputs; }
constexpr int StandardTrack(int output) { return output < kPageOutputs ? output : -1; }

}  // namespace routing

// The common part of the input and output pages: one number field, the
// track keys, the blinking lights, the entries kept for CANCEL.
class RoutingPage : public FieldDialog, public NamedPage {
public:
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    int Cancel() override;

    // The field's value (the input or the track, 1-based).
    long Selected() const;
    int BlinkPhase() const { return blinkPhase; }

protected:
    struct Layout {
        const char *className;
        const char *label0;
        const char *label1;
        long maximum;  // of the field
        int keys;      // the track keys that act (1 to keys)
    };
    RoutingPage(const Layout &layout, int level);

    void AddFields() override;
    const char *ClassName() const override { return layout.className; }
    // The field's change callback.
    void SetSelected(int value);
    // The lights of every entry.
    void ShowOutput();

    // The entries the page edits, read from and written to the song.
    virtual int Entry(int index) const = 0;
    virtual void Entry(int index, int value) const = 0;
    virtual int Entries() const = 0;
    // A track key k (1 to layout.keys) of a track with audio hardware.
    virtual void TrackKey(int key) = 0;
    // The light state of entry `index`: 2 blinking, 1 on, 0 off.
    virtual int LightState(int index) const = 0;

private:
    Layout layout;
    NumericField *field = nullptr;
    int kept[routing::kOutputs] = {};
    int blinkPhase = 0;
    int tickCount = 0;
};

class InputRoutingDialog : public RoutingPage {
public:
    explicit InputRoutingDialog(int level);

private:
    int Entry(int index) const override;
    void Entry(int index, int value) const override;
    int Entries() const override { return routing::kTracks; }
    void TrackKey(int key) override;
    int LightState(int index) const override;
};

class OutputRoutingDialog : public RoutingPage {
public:
    explicit OutputRoutingDialog(int level);

private:
    int Entry(int index) const override;
    void Entry(int index, int value) const override;
    int Entries() const override { return routing::kOutputs; }
    void TrackKey(int key) override;
    int LightState(int index) const override;
};

// "RESET ROUTING:": IN, OUT or BOTH put back the standard routing.
class ResetRoutingDialog : public SelectionDialog, public NamedPage {
public:
    explicit ResetRoutingDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 2; }
    int Accept() override;
    const char *ClassName() const override { return "ResetRoutingDialog"; }
};

// The two-channel digital input and output: left and right track of each,
// refused when both channels are on one track or in different groups of 24.
class Digital2ChRoutingDialog : public FieldDialog, public NamedPage {
public:
    explicit Digital2ChRoutingDialog(int level);
    void Initialize() override;
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "Digital2ChRoutingDialog"; }

private:
    // The refusal of the four values (tracks 1-based, 0 none), or null.
    static const char *const *Refusal(long inLeft, long inRight, long outLeft, long outRight);

    TrackSelectField *tracks[4] = {};
};

// "DIGITAL INPUTS:": ALL tracks or the tracks picked by hand (at least one)
// take their input from the multichannel digital card. Made with the valid
// audio tracks (the logical tracks with audio hardware).
class DigitalInTracksDialog : public MultiTrackSelectDialog {
public:
    DigitalInTracksDialog(LogicalChannelMask validTracks, int level);
    void Initialize() override;
    const char *FormatString() override;
    int Accept() override;

    LogicalChannelMask ValidTracks() const { return validTracks; }

private:
    LogicalChannelMask validTracks;
};
