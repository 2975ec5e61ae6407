// One recording that no project uses, found from the broadcast-wave headers
// of a volume's audio files: its project, track, recording date and time,
// start sample and directory entry (owned by its folder, not by the node).
#pragma once

#include <string>

#include "model/SampleNumber.h"
#include "util/CDList.h"

class DirEntry;

class COrphanFileData : public CDListNode {
public:
    COrphanFileData(int project, int track, const char *date, const char *time, SampleNumber sample, DirEntry *entry)
        : project(project), track(track), date(date ? date : ""), time(time ? time : ""), sample(sample), entry(entry)
    {}

    int Project() const { return project; }
    int Track() const { return track; }
    const char *Date() const { return date.c_str(); }
    const char *Time() const { return time.c_str(); }
    SampleNumber Sample() const { return sample; }
    DirEntry *Entry() const { return entry; }

private:
    int project;
    int track;
    std::string date;
    std::string time;
    SampleNumber sample;
    DirEntry *entry;
};
