/*
 * Guards the catalogue and its dirty flag with one lock. Entries are copied on the way in and on
 * the way out, so callers hold no pointer into the list and keep ownership of what they pass.
 */
#include "zu2424/TrackQueryManager.h"

#include "zu2424/EngineCalls.h"

TrackQueryManager::~TrackQueryManager() { EngineCalls::Note("delete TrackQueryManager"); }

void TrackQueryManager::UpdateQueryList()
{
    EngineCalls::Note("UpdateQueryList");
    mLock.obtain();
    mDirty = false;
    mLock.release();
}

void TrackQueryManager::SetDirty()
{
    mLock.obtain();
    mDirty = true;
    mLock.release();
}

bool TrackQueryManager::IsDirty()
{
    mLock.obtain();
    const bool dirty = mDirty;
    mLock.release();
    return dirty;
}

TrackQueryList *TrackQueryManager::GetQueryList(const char *volumeName)
{
    // A null or unknown volume name gives an empty list, not null, so the caller has a list to
    // delete in either case.
    auto *list = new TrackQueryList(volumeName);
    mLock.obtain();
    for (TrackQueryInfo *e = mEntries.Head(); e != nullptr; e = mEntries.GetNext(e))
        if (volumeName != nullptr && e->volumeName == volumeName)
            list->PutTail(new TrackQueryInfo(*e));
    mLock.release();
    return list;
}

void TrackQueryManager::AddTrackQueryInfo(TrackQueryInfo *info)
{
    if (info == nullptr)
        return;
    mLock.obtain();
    mEntries.PutTail(new TrackQueryInfo(*info));
    mLock.release();
}

void TrackQueryManager::RemoveTrackQueryInfo(TrackQueryInfo *info)
{
    if (info == nullptr)
        return;
    mLock.obtain();
    for (TrackQueryInfo *e = mEntries.Head(); e != nullptr; e = mEntries.GetNext(e)) {
        // Matches by value and stops at the first hit. Adding does not check for duplicates, so a
        // pair added twice needs two removals.
        if (e->volumeName == info->volumeName && e->trackId == info->trackId) {
            mEntries.Remove(e);
            delete e;
            break;
        }
    }
    mLock.release();
}

uint32_t TrackQueryManager::Count()
{
    mLock.obtain();
    const uint32_t n = mEntries.Size();
    mLock.release();
    return n;
}
