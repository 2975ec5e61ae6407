// One entry of a disk's project directory, and the directory itself:
// 1000 entries indexed by project number (entry 0 is never used or saved).
#pragma once

#include <cstdint>

#include "rtx/ErrorCodes.h"

class FileStream;

class Project {
public:
    static constexpr int kNameSize = 17;    // 16 characters and a terminator
    static constexpr int kReelSize = 9;     // 8 characters and a terminator
    static constexpr int kBaseLength = 13;  // characters 0 to 12: the base name
    static constexpr int kMaxVersion = 99;

    Project();

    unsigned long Time() const { return time_; }
    void Time(unsigned long t) { time_ = uint32_t(t); }
    const char *Name() const { return name_; }
    const char *Reel() const { return reel_; }
    const char *ReelVersion() const { return version_; }
    int LockedFlag() const { return locked_; }
    void LockedFlag(int flag) { locked_ = flag; }
    int SelectedFlag() const { return selected_; }
    void SelectedFlag(int flag) { selected_ = flag; }
    int OldIndex() const { return oldIndex_; }
    void OldIndex(int index) { oldIndex_ = index; }
    int ErrorCount() const { return errorCount_; }
    void ErrorCount(int count) { errorCount_ = count; }
    void AddErrorCount(int n) { errorCount_ += n; }
    int LastAudioTrack() const { return lastAudioTrack_; }
    void LastAudioTrack(int track) { lastAudioTrack_ = track; }

    bool IsDefined() const { return time_ != 0; }
    bool IsNamed() const { return name_[0] != '\0'; }

    // Names are stored blank-filled with at most size - 1 characters; a
    // name whose first 16 (8) characters are blanks is stored empty.
    void Name(const char *name);
    void Name(const char *name, const char *reel, const char *version);
    void BaseName(const char *name) { Name(name); }
    void Reel(const char *reel);
    void ReelVersion(const char *version);

    // The first 13 characters of the name and a terminator (out: 14 bytes).
    void GetBaseName(char *out) const;
    bool IsBaseName(const char *base) const;
    // Writes the suffix of version v (1 to 99; others are brought into that
    // range): three blanks, "V-n" or "Vnn" at characters 13 to 15.
    void Version(int v);
    int Version() const;

    // Stamps the entry with the current DOS date and time.
    void Timestamp();
    // Frees the entry: time 0, names empty, error count and last track 0.
    void Reset();
    void MarkUnknown();
    void MarkEmpty();

    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

private:
    friend class ProjectArray;

    uint32_t time_;
    char name_[kNameSize];
    char reel_[kReelSize];
    char version_[kReelSize];
    int32_t locked_;
    int32_t selected_;
    int32_t oldIndex_;
    int32_t errorCount_;
    int32_t lastAudioTrack_;
    uint32_t unused1_;
    uint32_t unused2_;
};

class ProjectArray {
public:
    static constexpr int kEntries = 1000;  // projects 1 to 999

    ProjectArray();

    // Entry n (0 to 999). A number outside that range gives a spare entry
    // that belongs to no project, so a wrong number never reaches memory
    // outside the directory.
    Project *GetProject(int n);
    const Project *GetProject(int n) const;

    const char *DefaultName() const { return defaultName_; }
    void DefaultName(const char *name);

    void ResetSelected();
    void ResetIndex();
    void ResetAll();

    int SelectedCount() const;
    int DefinedProjects() const;
    int FirstDefinedProject() const;
    int LastDefinedProject() const;
    int LastFreeProject() const;
    int LastAudioTrack() const;
    // The next free project number from start (negative: the whole range,
    // or from the current project when the preferences ask for it); 0 when
    // there is none.
    int NextFreeProject(int start) const;
    int MaxGroupVersion(const char *base) const;
    int GroupCount(const char *base) const;

    static int CompareProjects(const Project *a, const Project *b);
    static int CompareTimestamps(const Project *a, const Project *b);
    static int _CompareProjects(const void *a, const void *b);
    void Renumber();

    void Merge(const ProjectArray *other, int drive);
    void Dump(const char *prefix) const;

    err::Code Import(FileStream *stream, int limit);
    err::Code Read(FileStream *stream, int limit);
    err::Code Export(FileStream *stream) const;
    err::Code Write(FileStream *stream) const;

private:
    // Loads entries through `load` (Import or Read of a project).
    template <class Load>
    err::Code Load(Load load, int limit, const char *what);

    Project projects_[kEntries];
    char defaultName_[Project::kNameSize];
    mutable Project spare_;  // answers numbers outside the directory
};

// Names of the flattened files of each project: 1000 names of 32 bytes
// (entry 0 unused), each at most 30 characters without trailing blanks.
class FlatArray {
public:
    static constexpr int kEntries = 1000;
    static constexpr int kNameSize = 32;

    FlatArray();
    // Name n (0 to 999); outside that range the store is dropped and the
    // read gives the empty string.
    void FlatName(int n, const char *name);
    const char *FlatName(int n) const;

    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

private:
    char names_[kEntries][kNameSize];
};
