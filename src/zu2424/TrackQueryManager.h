// The engine's catalogue of the tracks on its volumes, one entry per track
// (volume name and track id in this form). The manager keeps copies of what
// it is given and hands out copies.
#pragma once

#include <cstdint>
#include <string>

#include "zu2424rt/Global.h"
#include "zu2424rt/OsSync.h"
#include "zu2424rt/TwFIFOList.h"

struct TrackQueryInfo {
    std::string volumeName;
    std::string trackId;
};

// A list of catalogue entries; owns them.
class TrackQueryList : public TwFIFOList<TrackQueryInfo> {
public:
    explicit TrackQueryList(const char *name) : mName(name != nullptr ? name : "") {}
    const char *GetName() const { return mName.c_str(); }

private:
    std::string mName;
};

class TrackQueryManager : public Global<TrackQueryManager> {
public:
    TrackQueryManager() = default;
    ~TrackQueryManager() override;

    // Builds the catalogue again from the mounted volumes.
    void UpdateQueryList();
    // Marks the catalogue as out of date.
    void SetDirty();
    bool IsDirty();
    // A new list (the caller's) of copies of the entries of the named volume.
    TrackQueryList *GetQueryList(const char *volumeName);
    // Keeps a copy of `info`.
    void AddTrackQueryInfo(TrackQueryInfo *info);
    // Takes out and deletes the entry equal to `info`.
    void RemoveTrackQueryInfo(TrackQueryInfo *info);
    uint32_t Count();

private:
    CMutex mLock;
    TwFIFOList<TrackQueryInfo> mEntries GUARDED_BY(mLock);
    bool mDirty GUARDED_BY(mLock) = false;
};
