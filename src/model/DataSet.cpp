/*
 * Keeps the block totals of an archive set and finds its projects by old index. AddGroupCount
 * raises a group's count and the set's together, and IsOldFormat relies on that to recognise a
 * total without group counts. Reset builds on ResetAll, which leaves the name, tape and track
 * fields alone.
 */
#include "model/DataSet.h"

#include "model/NameCopy.h"

DataSet::DataSet()
    : startTape_(0), startBlock_(0), blockCount_(0), groupCount_{}, backupTime_(0), name_{}, selected_(0),
      backupFormat_(3), tapeNumber_(-1), tapeStatus_(0), firstTrack_(1), lastTrack_(48)
{
    M_NameCopy(name_, "", kNameSize);
}

void DataSet::ResetAll()
{
    projects_.ResetAll();
    blockCount_ = 0;
    for (uint32_t &count : groupCount_)
        count = 0;
}

void DataSet::Reset()
{
    ResetAll();
    startTape_ = 0;
    startBlock_ = 0;
    blockCount_ = 0;
    backupTime_ = 0;
    selected_ = 0;
    backupFormat_ = 3;
    tapeNumber_ = -1;
    tapeStatus_ = 0;
    firstTrack_ = 1;
    lastTrack_ = 48;
    M_NameCopy(name_, "", kNameSize);
}

unsigned long DataSet::GroupCount(int group) const { return group >= 0 && group < kGroups ? groupCount_[group] : 0; }

void DataSet::AddGroupCount(int group, unsigned long blocks)
{
    if (group < 0 || group >= kGroups)
        return;
    groupCount_[group] += uint32_t(blocks);
    blockCount_ += uint32_t(blocks);
}

bool DataSet::IsOldFormat() const
{
    uint32_t sum = 0;
    for (uint32_t count : groupCount_)
        sum += count;
    // A total of 500 with all group counts at 0 is old; an empty set is not.
    return blockCount_ != 0 && sum == 0;
}

int DataSet::NewIndex(int oldNumber) const
{
    for (int n = 0; n < ProjectArray::kEntries; ++n)
        if (projects_.GetProject(n)->OldIndex() == oldNumber)
            return n;
    // Also the index of the first entry, so 0 does not prove a match.
    return 0;
}

void DataSet::Name(const char *name) { M_NameCopy(name_, name, kNameSize); }
