/*
 * Keeps a list of data sets that it owns, each with a number and a directory name, and answers
 * questions about them. AddSet fills the list, the index getters read one entry, and the remaining
 * methods walk all entries. Selection lives in the sets themselves and is read anew on each call,
 * so a changed flag shows in the next count.
 */
#include "archiver/TapeCatalog.h"

#include <cstdio>

#include "rtx/RTXDebug.h"

err::Code TapeCatalog::AddSet(std::unique_ptr<::DataSet> set, int setNumber, const char *dirName)
{
    // Refusing null here lets the loops below use each set without a test.
    if (!set)
        return err::BadValue;
    if (SetCount() >= kMaxSets) {
        RTXDebug::Printf("Catalog IS FULL!\n");
        return err::TooManyFiles;  // the set is deleted as it goes out of scope
    }
    Entry entry;
    entry.set = std::move(set);
    entry.number = setNumber;
    // Without a name the set gets one from its number: 3 becomes DSET03. Either form is cut to the
    // size of the array.
    if (dirName && *dirName)
        std::snprintf(entry.dirName, sizeof entry.dirName, "%s", dirName);
    else
        std::snprintf(entry.dirName, sizeof entry.dirName, "DSET%02d", setNumber);
    sets.push_back(std::move(entry));
    return err::NoError;
}

// The catalog keeps ownership; callers must not delete the set.
DataSet *TapeCatalog::DataSet(int index) const { return Valid(index) ? sets[index].set.get() : nullptr; }

int TapeCatalog::SetNumber(int index) const { return Valid(index) ? sets[index].number : -1; }

// The text is part of the entry itself, so copy it if it must outlive the entry.
const char *TapeCatalog::SetDirName(int index) const { return Valid(index) ? sets[index].dirName : ""; }

int TapeCatalog::SelectedCount() const
{
    int count = 0;
    for (const Entry &e : sets)
        if (e.set->SelectedFlag() != 0)
            ++count;
    return count;
}

bool TapeCatalog::IsOldFormatSelected() const
{
    for (const Entry &e : sets)
        if (e.set->SelectedFlag() != 0 && e.set->IsOldFormat())
            return true;
    return false;
}

unsigned long TapeCatalog::SelectedGroupCount(int group) const
{
    unsigned long blocks = 0;
    for (const Entry &e : sets)
        if (e.set->SelectedFlag() != 0)
            blocks += e.set->GroupCount(group);
    return blocks;
}

unsigned long TapeCatalog::SelectedBlockCount() const
{
    unsigned long blocks = 0;
    // Only old-format sets add blocks here, whereas SelectedGroupCount adds up every selected set.
    for (const Entry &e : sets)
        if (e.set->SelectedFlag() != 0 && e.set->IsOldFormat())
            blocks += e.set->BlockCount();
    return blocks;
}

int TapeCatalog::NextSetNumber() const
{
    // One above the highest number, not the count: sets 0, 1 and 5 give 6, and gaps are not
    // refilled. An empty catalog gives 0.
    int next = 0;
    for (const Entry &entry : sets)
        if (entry.number >= next)
            next = entry.number + 1;
    return next;
}
