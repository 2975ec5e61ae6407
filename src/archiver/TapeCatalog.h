// The catalog of the medium in the archive device: its data sets, each with
// its set number and folder name, at most kMaxSets of them. The catalog
// reader (Archiver::ReadMediumCatalog) fills it; the rescue restore adds
// its sets with AddSet.
//
// Used on the archiver task, and by the archive dialogs while the archiver
// waits for them; no lock.
#pragma once

#include <memory>
#include <vector>

#include "model/DataSet.h"
#include "rtx/ErrorCodes.h"

class TapeCatalog {
public:
    static constexpr int kMaxSets = 999;
    static constexpr int kDirNameSize = 256;

    // Appends a set; err::TooManyFiles ("Catalog IS FULL!", the set
    // deleted) once kMaxSets are held. The folder name is cut to
    // kDirNameSize - 1 characters; "DSET%02d" of the number when none.
    err::Code AddSet(std::unique_ptr<::DataSet> set, int setNumber, const char *dirName);

    int SetCount() const { return int(sets.size()); }
    // The set of that index (from 0), null outside.
    ::DataSet *DataSet(int index) const;
    // Its set number, -1 outside.
    int SetNumber(int index) const;
    // Its folder name, "" outside.
    const char *SetDirName(int index) const;
    // Sets with a non-zero selection flag.
    int SelectedCount() const;
    // Any selected set is in the legacy tape format.
    bool IsOldFormatSelected() const;
    // Blocks the selected sets need on a disk group.
    unsigned long SelectedGroupCount(int group) const;
    // Blocks the selected legacy sets need.
    unsigned long SelectedBlockCount() const;
    // The number the next set written to the medium gets: one past the
    // highest held, 0 for an empty catalog.
    int NextSetNumber() const;
    void Reset() { sets.clear(); }

private:
    struct Entry {
        std::unique_ptr<::DataSet> set;
        int number = 0;
        char dirName[kDirNameSize] = {};
    };
    bool Valid(int index) const { return index >= 0 && index < SetCount(); }
    std::vector<Entry> sets;
};
