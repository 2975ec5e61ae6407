// The selection pages: a template text turned into a page of options on the
// LCD, the blinking cursor on the chosen one (selection::Template reads the
// template: "&" marks an option's first letter).
//
// | page                   | shows                                   | the choice moves with                 |
// |------------------------|-----------------------------------------|---------------------------------------|
// | SelectionDialog        | a template of up to two lines           | LEFT/RIGHT, UP/DOWN, the wind keys    |
// |                        |                                         | (no wrap), first letters (wrapping),  |
// |                        |                                         | the wheel, the strip                  |
// | MultiSelectionDialog   | a title line and one of up to seven     | as above, UP/DOWN and the wheel move  |
// |                        | option lines, "^"/"v" where more lie    | a line                                |
// | MultiTrackSelectDialog | a SelectionDialog whose options stand   | as SelectionDialog, and the track     |
// |                        | for track sets; the chosen tracks blink | keys pick tracks by hand              |
//
// Keys common to all: "ENTER" and "STOP (FP)" accept, "CANCEL" and "MENU/ESC
// (FP)" cancel; every other key goes to the base (the transport keeps
// working). A concrete page supplies FormatString (the template, which must
// outlive the page) and InitialValue, and acts on the choice in Accept.
//
// Selection() is the chosen option's text (up to the next "&", at most 19
// characters), which the dialog manager records as the menu path; a track
// option containing "TRACK ARM" records the tracks instead
// ("TrackMask:" and eight characters, selection::TrackMaskText).
//
// A template without "&" has no choice: its keys, wheel and strip change
// nothing.
#pragma once

#include "dialog/MessageDialog.h"
#include "dialog/SelectionTemplate.h"
#include "model/ChannelMask.h"
#include "util/WheelMap.h"

class SelectionDialog : public CursorDialog {
public:
    SelectionDialog(int level, unsigned cancelKey, unsigned cancelKey2);

    const char *Selection() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Strip(unsigned event, unsigned position) override;
    void ShowCursor() override;
    void Refresh() override;

    virtual const char *FormatString() = 0;
    virtual int InitialValue() = 0;
    // The choice clamped to the options and the wheel counter set to it; no
    // redraw (ShowCursor follows).
    virtual void SetValue(int i);

    int Choice() const { return choice; }
    int OptionCount() const { return layout.OptionCount(); }

protected:
    // The option texts and lines as read when the page opened.
    const selection::Template &Layout() const { return layout; }
    // Moves the choice and shows it.
    void Choose(int i);
    void WriteLines() const;

    int choice = 0;
    char selectionText[selection::kOptionText + 1] = {};

private:
    selection::Template layout{nullptr};
    WheelCounter counter{0, 1, 4};
};

class MultiSelectionDialog : public CursorDialog {
public:
    MultiSelectionDialog(int level, unsigned cancelKey, unsigned cancelKey2);

    const char *Selection() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    // The wheel moves a line at a time.
    int Wheel(int movement, unsigned counter) override;
    int Strip(unsigned event, unsigned position) override;
    void ShowCursor() override;
    void Refresh() override;

    virtual const char *FormatString() = 0;
    virtual int InitialValue() = 0;
    // The choice clamped to the options and the line shown under the title
    // moved to it (the wheel counter, counting lines, with it).
    virtual void SetValue(int i);

    int Choice() const { return choice; }
    int CurrentLine() const { return currentLine; }
    int LastLine() const { return lastLine; }

protected:
    void Choose(int i);

    int choice = 0;
    int currentLine = 0;
    int lastLine = 0;
    char selectionText[selection::kOptionText + 1] = {};

private:
    selection::Template layout{nullptr};
    WheelCounter counter{0, 1, 4};
};

class MultiTrackSelectDialog : public SelectionDialog {
public:
    // Option 0 stands for mask0, option 1 for mask1 when maskOption1 is set,
    // the next option for the tracks picked by hand (custom). minTracks and
    // maxTracks bound the tracks picked by hand (0: no bound).
    MultiTrackSelectDialog(LogicalChannelMask mask0, LogicalChannelMask mask1, LogicalChannelMask custom,
                           int maskOption1, int initial, int minTracks, int maxTracks, int level, unsigned cancelKey,
                           unsigned cancelKey2);

    const char *Selection() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    void SetValue(int i) override;
    int InitialValue() override { return initial; }

    LogicalChannelMask Current() const { return current; }
    LogicalChannelMask Custom() const { return custom; }

protected:
    // The tracks of the hand-picked option, before the page opens.
    void Custom(LogicalChannelMask mask) { custom = mask; }

private:
    int TrackKey(int track);
    static void TrackLights(int track, int on);
    static void AllTrackLightsOff();
    void CurrentLights(int on) const;
    static int CountTracks(LogicalChannelMask mask);

    LogicalChannelMask current;
    LogicalChannelMask mask0;
    LogicalChannelMask mask1;
    LogicalChannelMask custom;
    int maskOption1;
    int initial;
    int minTracks;
    int maxTracks;
    int blinkCountdown = 0;
    int blinkPhase = 0;
    char trackText[selection::kOptionText + 1] = {};
};
