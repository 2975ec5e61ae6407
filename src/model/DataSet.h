// One archive data set: a named group of projects backed up together, with
// where it lies on its medium, its block counts in all and per disk group,
// when and how it was written, its track range and track configuration,
// and the directory of the projects it holds.
#pragma once

#include <cstdint>

#include "model/Project.h"
#include "model/TrackConfig.h"
#include "rtx/ErrorCodes.h"

class FileStream;

class DataSet {
public:
    static constexpr int kGroups = 8;
    static constexpr int kNameSize = 32;

    DataSet();

    // Empties the set: projects, counts, name and the scalar fields; the
    // track configuration keeps its contents.
    void Reset();
    // Frees every project entry and clears the block counts.
    void ResetAll();

    int StartTape() const { return startTape_; }
    void StartTape(int tape) { startTape_ = tape; }
    unsigned long StartBlock() const { return startBlock_; }
    void StartBlock(unsigned long block) { startBlock_ = uint32_t(block); }
    unsigned long BlockCount() const { return blockCount_; }
    void BlockCount(unsigned long count) { blockCount_ = uint32_t(count); }
    unsigned long BackupTime() const { return backupTime_; }
    void BackupTime(unsigned long t) { backupTime_ = uint32_t(t); }
    unsigned long BackupFormat() const { return uint32_t(backupFormat_); }
    void BackupFormat(unsigned long format) { backupFormat_ = int32_t(format); }
    int TapeNumber() const { return tapeNumber_; }
    void TapeNumber(unsigned long number) { tapeNumber_ = int32_t(number); }
    int TapeStatus() const { return tapeStatus_; }
    void TapeStatus(unsigned long status) { tapeStatus_ = int32_t(status); }
    int FirstTrack() const { return firstTrack_; }
    void FirstTrack(unsigned long track) { firstTrack_ = int32_t(track); }
    int LastTrack() const { return lastTrack_; }
    void LastTrack(unsigned long track) { lastTrack_ = int32_t(track); }
    int SelectedFlag() const { return selected_; }
    void SelectedFlag(int flag) { selected_ = flag; }

    // Blocks of a disk group (0 to 7; 0 for any other group).
    unsigned long GroupCount(int group) const;
    // Adds blocks to a group's count and to the whole set's count.
    void AddGroupCount(int group, unsigned long blocks);
    // A set written before per-group counts existed: blocks but no group
    // counts.
    bool IsOldFormat() const;
    // The first entry whose old index is oldNumber, else 0.
    int NewIndex(int oldNumber) const;

    const char *Name() const { return name_; }
    void Name(const char *name);

    ProjectArray *Projects() { return &projects_; }
    const ProjectArray *Projects() const { return &projects_; }
    TrackConfig *TrackConfiguration() { return &config_; }
    const TrackConfig *TrackConfiguration() const { return &config_; }
    TrackConfig *Config() { return &config_; }
    const TrackConfig *Config() const { return &config_; }

    err::Code Import(FileStream *stream, bool withProjects);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

private:
    ProjectArray projects_;
    int32_t startTape_;
    uint32_t startBlock_;
    uint32_t blockCount_;
    uint32_t groupCount_[kGroups];
    uint32_t backupTime_;
    TrackConfig config_;
    char name_[kNameSize];
    int32_t selected_;
    int32_t backupFormat_;
    int32_t tapeNumber_;
    int32_t tapeStatus_;
    int32_t firstTrack_;
    int32_t lastTrack_;
};
