// The counts of the problems a project check and repair finds, per kind and
// per track: entry 0 of each table is the sum over all tracks, entry t + 1
// the count of track t (0 to 47). Filled by the controller's repair, read by
// its dialogs; a plain record owned by one task at a time.
#pragma once

class ProjectErrors {
public:
    static constexpr int kEntries = 49;

    ProjectErrors() { Reset(); }
    void Reset();

    // Adds n to entry track + 1 and to entry 0 of both `totalErrors` and
    // `table`; a track outside 0 to 47 is ignored.
    void AddErrors(int track, int *table, int n);
    void AddLengthErrors(int track, int n) { AddErrors(track, lengthErrors, n); }
    void AddFileErrors(int track, int n) { AddErrors(track, fileErrors, n); }
    void AddXfadeErrors(int track, int n) { AddErrors(track, xfadeErrors, n); }
    void AddDiskErrors(int track, int n) { AddErrors(track, diskErrors, n); }

    // Entry `index` of a table (0 the sum, t + 1 track t); 0 outside.
    int TotalErrors(int index) const { return Entry(totalErrors, index); }
    int LengthErrors(int index) const { return Entry(lengthErrors, index); }
    int FileErrors(int index) const { return Entry(fileErrors, index); }
    int XfadeErrors(int index) const { return Entry(xfadeErrors, index); }
    int DiskErrors(int index) const { return Entry(diskErrors, index); }

    int TotalProjectErrors() const { return totalProjectErrors; }
    void TotalProjectErrors(int n) { totalProjectErrors = n; }
    int TotalSysClipErrors() const { return totalSysClipErrors; }
    void TotalSysClipErrors(int n) { totalSysClipErrors = n; }

private:
    static int Entry(const int *table, int index) { return index >= 0 && index < kEntries ? table[index] : 0; }

    int totalErrors[kEntries];
    int lengthErrors[kEntries];
    int fileErrors[kEntries];
    int xfadeErrors[kEntries];
    int diskErrors[kEntries];
    int totalProjectErrors;
    int totalSysClipErrors;
};
