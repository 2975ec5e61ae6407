// The audio and time code format pages: sample rate, bit resolution, time
// code rate and format, and the biphase rate of new projects. Each setting
// has a project page (the current song, through the controller; refused
// where recorded audio or a running transport forbids it; the project
// marked dirty) and a default page (the preferences for new projects and
// the class-wide defaults of Song they start with; the preferences marked
// dirty). The project pages change nothing of the preferences, the default
// pages nothing of the current project.
//
// Three bases show and pick a value; a kind says only where the value is
// read and written (a getter and a setter):
//
// | base             | shows                                          | stores                                  |
// |------------------|------------------------------------------------|-----------------------------------------|
// | SampleRateDialog | the title over "  xxx.xxx KHz", the rate       | the rate in Hz (IndexToRate); a rate    |
// |                  | choice over the x's                            | not in the table opens on 48            |
// | AudioFormatDialog| the title over "16-BIT PCM" / "24-BIT PCM"     | format code 0 or 2; any code but 2      |
// |                  |                                                | opens on 16-BIT PCM                     |
// | SmpteRateDialog  | the title over the seven time code rates       | the rate code of the landed rate page's |
// |                  | (TimecodeRateDialog's lines)                   | table; codes 6 and 7 open on 23.976,    |
// |                  |                                                | which stores 6                          |
//
// Project refusals (each a message that closes the chain when dismissed):
// a rate or format change while the transport runs ("CAN'T CHANGE" /
// "WHILE PLAYING", "CAN'T CHANGE FMT" / "WHILE PLAYING"); a format change
// with audio recorded ("AUDIO RECORDED" / "CAN'T CHANGE FMT"); a rate
// change with audio recorded whose card interleave (channels a track takes)
// differs between the two rates ("AUDIO RECORDED" / "CANT CHANGE RATE"): the
// takes on the disk are laid out for the old interleave. A rate change with
// audio of the same interleave asks "AUDIO RECORDED." / "CHNG RATE?" (NO
// first; NO says "CHANGE CANCELLED"). A format change on an empty project
// drops the undo levels, the clipboard and the edit record first: they
// would name samples of the old width.
//
// The time code format pages store 1 (SMPTE) or 2 (MTC) and open the rate
// page of the same family one level up; the project value keeps its bit 7
// (a flag of the position source the format page never touches). The
// project rate page stores the rate and the video reference that goes with
// it; while the unit is slaved it re-establishes sync for the new rate:
// time code sources follow the project's format, a video source whose
// reference cannot run at the rate leaves slave sync off and says "INVALID
// VID RATE" / "CHECK TC RATE" over the open page, other sources restart a
// chase on the flagged reference.
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"

class ValueField;

class SampleRateDialog : public FieldDialog {
public:
    // The title must outlive the page.
    SampleRateDialog(const char *title, int level);

    void AddFields() override;
    const char *Selection() override;
    int Accept() override;

    virtual long SampleRate() const = 0;
    virtual void SampleRate(long rate) = 0;

    // The rate of choice `index` (48000 for an index outside the table), and
    // the choice a rate opens on (48 kHz for a rate not in it).
    static long IndexToRate(int index);
    static int RateToIndex(long rate);

protected:
    long ChosenRate() const;

private:
    const char *title;
    ValueField *rateField = nullptr;
    char selection[16] = {};
};

class ProjectSampleRateDialog : public SampleRateDialog, public NamedPage {
public:
    const char *ClassName() const override { return "ProjectSampleRateDialog"; }
    explicit ProjectSampleRateDialog(int level);
    int Accept() override;
    long SampleRate() const override;
    void SampleRate(long rate) override;
};

class DefaultSampleRateDialog : public SampleRateDialog, public NamedPage {
public:
    const char *ClassName() const override { return "DefaultSampleRateDialog"; }
    explicit DefaultSampleRateDialog(int level);
    long SampleRate() const override;
    void SampleRate(long rate) override;
};

class AudioFormatDialog : public FieldDialog {
public:
    // The title must outlive the page.
    AudioFormatDialog(const char *title, int level);

    void AddFields() override;
    const char *Selection() override;
    int Accept() override;

    virtual int AudioFormat() const = 0;
    virtual void AudioFormat(int format) = 0;

    // Format codes: 0 16-bit PCM, 2 24-bit PCM.
    static constexpr int kPcm16 = 0, kPcm24 = 2;

private:
    const char *title;
    ValueField *formatField = nullptr;
    char selection[16] = {};
};

class ProjectAudioFormatDialog : public AudioFormatDialog, public NamedPage {
public:
    const char *ClassName() const override { return "ProjectAudioFormatDialog"; }
    explicit ProjectAudioFormatDialog(int level);
    int Accept() override;
    int AudioFormat() const override;
    void AudioFormat(int format) override;
};

class DefaultAudioFormatDialog : public AudioFormatDialog, public NamedPage {
public:
    const char *ClassName() const override { return "DefaultAudioFormatDialog"; }
    explicit DefaultAudioFormatDialog(int level);
    int AudioFormat() const override;
    void AudioFormat(int format) override;
};

class SmpteRateDialog : public MultiSelectionDialog {
public:
    // The title must outlive the page.
    SmpteRateDialog(const char *title, int level);

    // The title over the seven rate lines, formatted into one buffer that
    // every rate page shares (the pages run on one task, one at a time).
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;

    virtual int SmpteRate() const = 0;
    virtual void SmpteRate(int code) = 0;

private:
    const char *title;
};

class ProjectTimecodeRateDialog : public SmpteRateDialog, public NamedPage {
public:
    const char *ClassName() const override { return "ProjectTimecodeRateDialog"; }
    explicit ProjectTimecodeRateDialog(int level);
    int Accept() override;
    int SmpteRate() const override;
    void SmpteRate(int code) override;
};

class DefaultTimecodeRateDialog : public SmpteRateDialog, public NamedPage {
public:
    const char *ClassName() const override { return "DefaultTimecodeRateDialog"; }
    explicit DefaultTimecodeRateDialog(int level);
    int SmpteRate() const override;
    void SmpteRate(int code) override;
};

class ProjectTimecodeFormatDialog : public SelectionDialog, public NamedPage {
public:
    const char *ClassName() const override { return "ProjectTimecodeFormatDialog"; }
    explicit ProjectTimecodeFormatDialog(int level);
    const char *FormatString() override { return "TC FORMAT:\n  &SMPTE   &MTC"; }
    int InitialValue() override;
    int Accept() override;
};

class DefaultTimecodeFormatDialog : public SelectionDialog, public NamedPage {
public:
    const char *ClassName() const override { return "DefaultTimecodeFormatDialog"; }
    explicit DefaultTimecodeFormatDialog(int level);
    const char *FormatString() override { return "DEF TC FORMAT:\n  &SMPTE   &MTC"; }
    int InitialValue() override;
    int Accept() override;
};

class DefaultBiphaseRateDialog : public FieldDialog, public NamedPage {
public:
    const char *ClassName() const override { return "DefaultBiphaseRateDialog"; }
    explicit DefaultBiphaseRateDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    ValueField *rateField = nullptr;
};
