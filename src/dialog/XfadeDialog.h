// The crossfade pages and the edit-mode page.
//
// | page                          | prompt / text                       | ENTER                              |
// |-------------------------------|-------------------------------------|------------------------------------|
// | XfadeDialog                   | the chain's, "   xxxx mSec  "       | the record's edit crossfade; the   |
// |                               |                                     | chain pushes its next page         |
// | EditXfadeSystemSettingDialog  | "SET EDIT XFADE:"                   | the standing edit crossfade        |
// | PunchXfadeSystemSettingDialog | "SET REC XFADE:" (one time) or      | the record crossfades at punch in  |
// |                               | "REC XFADE (mSec)" over two times   | and out, each at least 2 ms        |
// | XfadeTypeDialog               | "CROSSFADE TYPE:" PRE MID POST      | the standing crossfade type, sent  |
// |                               |                                     | to the linked units (parameter 53) |
// | EditModeDialog                | the chain's, "&INSERT &OVERWRITE"   | the record's edit mode             |
//
// The times are milliseconds, 0 to 9999, typed into four-digit fields.
// Every time sent to the controller (Controller::XfadeTime) carries 5 ms
// as the playback crossfade. The record crossfade comes as one time unless
// the card interleaves at 192 kHz (Audio::InterleaveFactor(192000) other
// than 1), where punch in and punch out have their own.
//
// In a modify chain the crossfade page is the first page: it loads the
// record for a modify, and when it closes, however the chain ended, it
// puts back the edit crossfade time the record held when the page was
// made (ResetEditXFadeTime, from the chains' destructors), so the chain's
// crossfade applies to the modified edit only.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/SelectionDialog.h"

class NumericField;

class XfadeDialog : public FieldDialog {
public:
    XfadeDialog(const char *prompt, int level, unsigned cancelKey, int modify);

    const char *Selection() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;

    // The saved crossfade time back into the record and the controller.
    void ResetEditXFadeTime();
    int SavedXfadeTime() const { return savedTime; }

protected:
    // The four-digit time field at `column` of line 1, zero-padded.
    static NumericField *TimeField(int id, int column, int value);
    // The value of the time field with that id (0 when there is none).
    long TimeValue(int id) const;
    const char *Prompt() const { return prompt; }

private:
    const char *prompt;
    int modify;
    int savedTime;
    char selectionText[8] = {};
};

class EditXfadeSystemSettingDialog : public XfadeDialog {
public:
    explicit EditXfadeSystemSettingDialog(int level);
    int Accept() override;
};

class PunchXfadeSystemSettingDialog : public XfadeDialog {
public:
    explicit PunchXfadeSystemSettingDialog(int level);
    int Accept() override;
    void AddFields() override;
    // Whether punch in and punch out have their own crossfade.
    bool Separate() const { return separate; }

private:
    bool separate;
};

class XfadeTypeDialog : public SelectionDialog {
public:
    explicit XfadeTypeDialog(int level);
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;
};

class EditModeDialog : public SelectionDialog {
public:
    EditModeDialog(const char *prompt, int level, unsigned cancelKey);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;

private:
    char text[64] = {};
};
