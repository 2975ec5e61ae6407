// The sync pages: the sync reference ("SYNC REFERENCE:"), the project's
// sync offset ("SET SYNC OFFSET:") and the engine's sync offset kept when
// chasing the biphase counter (M_SlippedSync).
//
// "SYNC REFERENCE:" lists, on every unit alike, MADI, TDIF WORD SYNC, TDIF
// L/R IN, ADAT, AES MULTI-CH, S/PDIF 2CH SYNC, AES 2CH SYNC, MTC, SMPTE,
// VIDEO, WORDCLK and INTERNAL; the timecode rate, the video standard, the
// I/O sample rate and the MADI connector are read into the texts when the
// page opens. It opens on the stored source (the link's 7 and biphase's 8
// on INTERNAL). SYNC (or EXT SYNC (FP)) pressed as the page's first key
// switches external sync on or off and closes the page; after any other
// key it cancels the page. ENTER takes the choice: a reference whose card
// is missing or that does not fit the timecode format, the two-channel
// form or the video rate is refused with a message and the page stays;
// otherwise the source is stored and external sync restarted on it (a
// choice of the source already followed restarts nothing). A link slave
// cannot change its sync: "CANT CHANGE SYNC" / "IN ROVAZURIZ" closes the
// page.
//
// "SET SYNC OFFSET:" edits the project's offset as timecode with its sign
// at column 14 ("+", or "-": PLAY (FP) flips it, "-" and "+" set it);
// ENTER stores both in the project and marks it dirty. In biphase sync it
// only says "   CANNOT SET" / "IN BIPHASE SYNC".
//
// Everything runs on the dialog manager's task.
#pragma once

#include <cstddef>

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SMPTEDialog.h"

class ValueField;
class StaticField;

class SyncSourceDialog : public FieldDialog, public NamedPage {
public:
    // The entries, in list order.
    enum Entry {
        kMADI,
        kTdifWordSync,
        kTdifLRIn,
        kADAT,
        kAESMulti,
        kSPDIF2Ch,
        kAES2Ch,
        kMTC,
        kSMPTE,
        kVideo,
        kWordClock,
        kInternal,
        kEntries
    };

    // `mode` is kept for the callers; every caller passes 0.
    SyncSourceDialog(int mode, int level);
    void Initialize() override;
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *Selection() override;
    const char *ClassName() const override { return "SyncSourceDialog"; }

    int Mode() const { return mode; }
    int Entry() const;
    // The entry a stored source opens on (`spdif`: the two-channel input
    // is S/PDIF).
    static int EntryOfSource(int source, bool spdif);
    // The list's texts as composed from these readings.
    static void ComposeList(char *out, size_t size, int timecodeRate, int videoRef, unsigned long ioRate,
                            bool madiOptical);

private:
    // SYNC pressed first: external sync on or off without a choice.
    int ToggleSync();

    int mode;
    bool firstKey = true;
    ValueField *list = nullptr;
    char choices[260] = {};
    char selection[20] = {};
};

class SyncOffsetDialog : public SMPTEDialog, public NamedPage {
public:
    explicit SyncOffsetDialog(int level);
    void Initialize() override;
    void AddFields() override;
    SampleNumber InitialTime() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *ClassName() const override { return "SyncOffsetDialog"; }

    int SignFlag() const { return signFlag; }

private:
    void ShowSign(int negative);

    int signFlag = 0;
    StaticField *signLabel = nullptr;
};

// Keeps the engine's sync offset so that chasing the biphase counter goes
// on from the current position (with SHIFT held: no offset). The project's
// stored offset and the linked units are not touched.
void M_SlippedSync();
