// The pages of the AES, TDIF and MADI card lists of the I/O menu, the two
// pages other pages open (the AES sync channel pair and the TDIF bank),
// and the working record that pages a setting over channels 1-24 and
// 25-48 (shared with the ADAT pages, dialog/AdatDialogs.h).
//
// | page                          | kind                  | shows / stores                               |
// |-------------------------------|-----------------------|----------------------------------------------|
// | AESInputSampleRateDialog      | live status           | "CHNL PAIR:  1/ 2" "SRATE:  44.1 kHz"        |
// | AESInputEmphasisDialog        | live status           | "CHNL PAIR:  1/ 2" "EMPH: 50/15uS   "        |
// | AESOutputEmphasisDialog       | three-line choice     | DigitalOutEmphasis 0 J.17 .. 3 not indicated |
// | AESMultiCardTypeDialog        | message               | "AES CARD TYPE:" "  24 CHANNELS   "          |
// | TdifInputSamplePointDialog    | paged value           | TdifSamplePoint(48) -1, 0, 1                 |
// | TdifInputSampleRateDialog     | message               | "TDIF SAMPLE RATE" "IN:    48 KHz"           |
// | TdifInputEmphasisDialog       | message               | "TDIF EMPHASIS" "IN:    OFF"                 |
// | TdifOutputEmphasisDialog      | choice (prefs table)  | DigitalOutEmphasis OFF 2, ON 0               |
// | TdifCardTypeDialog            | message               | "TDIF CARD TYPE:" "  24 TRACK"               |
// | MADIInputSampleRateDialog     | live status           | "STATUS CHANL: 01" and the rate              |
// | MADIInputEmphasisDialog       | live status           | "STATUS CHANL: 01" and the emphasis          |
// | MADIOutputEmphasisDialog      | three-line choice     | as the AES page                              |
// | MADILegacy96kHzDialog         | choice (prefs table)  | MADILegacy96kHzFlag; slaving to MADI restarts|
// | MADIInterlaceDialog           | choice (prefs table)  | MADIInterlaceChannels 0, 1, 2                |
// | MADIOpticalIODialog           | choice (prefs table)  | MADIOpticalIO 0 coaxial, 1 optical           |
// | AesMultiSyncChannelPairDialog | value                 | AesMultiSyncChannelPair (pairs of <= 24 ch.) |
// | TdifTrackGroupDialog          | paged value           | TdifTrackGroup(48) 1, 2, 3                   |
//
// The live status pages take the track key lights from the controller
// while they are open (the framework gives them back when they close); the
// selector's track keys pick the pair or channel. Their second line
// follows the selector; a rate or emphasis the tables do not hold leaves
// the placeholder ("SRATE: xxxxxxxxx"). The AES pair shown is for viewing
// only; the MADI status channel is stored at every change (without a dirty
// mark: it is not a setting the user saves, only where the status is read).
//
// Paging over channels 1-24 and 25-48: a page opens for group 0; its
// accept writes the choice into the group's slot of M_DigIO and, when the
// card reports 48 channels, opens the same page for group 1 one level up
// and stores nothing yet; the last page stores both slots and closes the
// chain. Cancelling either page stores nothing. The group-0 page loads the
// 25-48 slot from the stored value when it opens, so a card without
// channels 25-48 keeps what is stored for them.
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls, the synchroniser reads direct calls.
#pragma once

#include <cstdint>

#include "dialog/FieldDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"

class NumericField;
class ValueField;

// The working record of the paged pages: slot 0 channels 1-24, slot 1
// channels 25-48. Zero at start; keeps its values between uses.
struct DigIORecord {
    int32_t tdifTrackGroup[2];
    int32_t tdifSamplePoint[2];
    int32_t adatClockSource[2];
};
extern DigIORecord M_DigIO;

// A page of one of the two channel groups: 0 channels 1-24, 1 channels
// 25-48 (the menu tests describe it as "CLASS(GROUP, LEVEL)").
class ChannelGroupPage : public NamedPage {
public:
    virtual int Group() const = 0;
};

namespace digio {

// Whether a page of `group` goes on to the 25-48 page: group 0 on a card
// of 48 channels.
bool PagesOn(int group, int cardChannels);
// The AES pair a selector starts on: the stored one, or 0 when it lies
// beyond `channels` channels.
int StartPair(int stored, int channels);
// The status texts of the AES and MADI status pages: null where the tables
// hold nothing (the placeholder stays).
const char *AESErrorText(int status);
const char *RateText(int rate);
const char *EmphasisText(int emphasis);

}  // namespace digio

// ---- choice pages on three lines --------------------------------------------

// "AES EMPH OUT:" / "MADI EMPH OUT:": J.17 0, 50/15us 1, NONE 2, NOT-INDICTD
// 3; a stored value other than 0, 1 or 3 opens on NONE.
class OutputEmphasisDialog : public MultiSelectionDialog, public NamedPage {
public:
    const char *FormatString() override { return prompt; }
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return className; }

protected:
    OutputEmphasisDialog(const char *className, const char *prompt, int level);

private:
    const char *className;
    const char *prompt;
};

class AESOutputEmphasisDialog : public OutputEmphasisDialog {
public:
    explicit AESOutputEmphasisDialog(int level);
};

class MADIOutputEmphasisDialog : public OutputEmphasisDialog {
public:
    explicit MADIOutputEmphasisDialog(int level);
};

// ---- message pages ---------------------------------------------------------

// A title and a second line computed once when the page opens; any key
// closes it.
class CardMessageDialog : public MessageDialog, public NamedPage {
public:
    void Initialize() override;
    const char *ClassName() const override { return className; }

protected:
    CardMessageDialog(const char *className, const char *title, const char *placeholder, int level);
    virtual const char *Text() const = 0;

private:
    const char *className;
};

class AESMultiCardTypeDialog : public CardMessageDialog {
public:
    explicit AESMultiCardTypeDialog(int level);

protected:
    const char *Text() const override;
};

class TdifCardTypeDialog : public CardMessageDialog {
public:
    explicit TdifCardTypeDialog(int level);

protected:
    const char *Text() const override;
};

class TdifInputSampleRateDialog : public CardMessageDialog {
public:
    explicit TdifInputSampleRateDialog(int level);

protected:
    const char *Text() const override;
};

// The input's emphasis as the synchroniser reports it (its own query: the
// interface chip's TDIF rate flag is the lock, not the emphasis).
class TdifInputEmphasisDialog : public CardMessageDialog {
public:
    explicit TdifInputEmphasisDialog(int level);

protected:
    const char *Text() const override;
};

// ---- live status pages -------------------------------------------------------

class CardStatusDialog : public FieldDialog, public NamedPage {
public:
    void Initialize() override;
    void AddFields() override;
    const char *ClassName() const override { return layout.className; }
    // Line 1 from the selected pair or channel (the selector's callback).
    virtual void ShowStatus(int selected) = 0;

protected:
    struct Layout {
        const char *className;
        const char *label0;
        const char *label1;  // the placeholder of line 1
    };
    CardStatusDialog(const Layout &layout, int level);
    // The selector and the value it starts on.
    virtual NumericField *MakeSelector() = 0;
    virtual long StartValue() const = 0;
    // Line 1: the text, or the placeholder for null.
    void StatusLine(const char *text);

private:
    Layout layout;
    class StaticField *status = nullptr;
    NumericField *selector = nullptr;
};

class AESStatusDialog : public CardStatusDialog {
public:
    void ShowStatus(int pair) override;

protected:
    AESStatusDialog(const Layout &layout, bool showRate, int level);
    NumericField *MakeSelector() override;
    long StartValue() const override;

private:
    bool showRate;
};

class AESInputSampleRateDialog : public AESStatusDialog {
public:
    explicit AESInputSampleRateDialog(int level);
};

class AESInputEmphasisDialog : public AESStatusDialog {
public:
    explicit AESInputEmphasisDialog(int level);
};

class MADIStatusDialog : public CardStatusDialog {
public:
    void ShowStatus(int channel) override;

protected:
    MADIStatusDialog(const Layout &layout, bool showRate, int level);
    NumericField *MakeSelector() override;
    long StartValue() const override;

private:
    bool showRate;
};

class MADIInputSampleRateDialog : public MADIStatusDialog {
public:
    explicit MADIInputSampleRateDialog(int level);
};

class MADIInputEmphasisDialog : public MADIStatusDialog {
public:
    explicit MADIInputEmphasisDialog(int level);
};

// ---- pages other pages open -------------------------------------------------

// "SYNC TO AES CHNL" / " PAIR:  1/ 2    ": the AES card's channel pair
// (within the first 24 channels) used as sync reference. SYNC cancels.
class AesMultiSyncChannelPairDialog : public FieldDialog, public NamedPage {
public:
    explicit AesMultiSyncChannelPairDialog(int level);
    void Initialize() override;
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "AesMultiSyncChannelPairDialog"; }

private:
    NumericField *pair = nullptr;
};

// The bank of 8 channels whose L/R clock frames TDIF channels 1-24 (group
// 0) or 25-48 (group 1): "FRAME TO TDIF" when `frame` is set, else "SYNC
// TO TDIF". DIG IN and SYNC cancel. `allow` is kept for the 25-48 page.
class TdifTrackGroupDialog : public FieldDialog, public ChannelGroupPage {
public:
    TdifTrackGroupDialog(int frame, int allow, int group, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "TdifTrackGroupDialog"; }
    int Group() const override { return group; }

private:
    int frame;
    int allow;
    int group;
    char choices[48] = {};
    ValueField *bank = nullptr;
};

// "1-24 IN SAMPLE" / "POINT:  1/2 BIT": where TDIF input data is sampled;
// slaving is stopped around the store and started again when it was on.
class TdifInputSamplePointDialog : public FieldDialog, public ChannelGroupPage {
public:
    TdifInputSamplePointDialog(int group, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "TdifInputSamplePointDialog"; }
    int Group() const override { return group; }

private:
    int group;
    char choices[16] = {};
    ValueField *point = nullptr;
};
