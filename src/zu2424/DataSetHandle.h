// One open file of a volume, and the volume's table of open files.
//
// A DataSetHandle is the medium's open file as every mxDataSet on that
// name shares it: its size and cursor, its attributes, and the volume's
// data lock as its resource. An mxDataSet holds the resource around every
// use of the handle, so sharers never see a half-made size or cursor
// update; size and cursor are also atomics, so a reader outside the lock
// sees a whole value. Volume kinds derive their own handles, which add the
// medium's file and close it in their destructors.
//
// A handle keeps its volume and data-set name itself: a data set that
// opened it may be closed while others still share it, so nothing reached
// through the handle goes through the data set that made it. GetDataSet()
// answers a data set still on the handle (the volume moves it to another
// sharer when the first one closes), or null once none is.
//
// OpenedFiles maps a data-set name to its one OpenedDataSet: the shared
// handle (owned) and the list of the data sets using it (not owned). The
// volume's opened-files lock guards the table and every entry's list.
#pragma once

#include <atomic>

#include "zu2424/AttributeList.h"
#include "zu2424rt/OsSync.h"
#include "zu2424rt/TwFIFOList.h"
#include "zu2424rt/TwHashTable.h"

class mxDataSet;
class Volume;

class DataSetHandle {
public:
    // The volume, name and resource are taken from `dataSet` (null: a
    // handle of no volume, whose resource calls do nothing). Size 0,
    // cursor 0, no attribute list.
    explicit DataSetHandle(mxDataSet *dataSet);
    virtual long long GetDisplacementSize() { return GetDataSetSize(); }
    // Raises the size to `size` when that is larger.
    virtual void UpdateDataSetSize(long long size);
    // Deletes the attribute list.
    virtual ~DataSetHandle();
    DataSetHandle(const DataSetHandle &) = delete;
    DataSetHandle &operator=(const DataSetHandle &) = delete;

    mxDataSet *GetDataSet() const { return mDataSet.load(std::memory_order_acquire); }
    // The volume moves the handle to a data set still sharing it.
    void SetDataSet(mxDataSet *dataSet) { mDataSet.store(dataSet, std::memory_order_release); }
    Volume *GetVolume() const { return mVolume; }
    const char *GetDataSetName() const { return mName; }

    long long GetDataSetSize() const { return mSize.load(std::memory_order_acquire); }
    void SetDataSetSize(long long size) { mSize.store(size, std::memory_order_release); }
    long long GetCursorPosition() const { return mCursor.load(std::memory_order_acquire); }
    void UpdateCursorPosition(long long position) { mCursor.store(position, std::memory_order_release); }

    // Guarded by the resource, as every use through an mxDataSet is.
    AttributeList *GetAttributeList() const { return mAttributes; }
    // Deletes the list held and keeps `list` (owned from now on).
    void UpdateAttributeList(AttributeList *list);

    CMutex *GetResource() const { return mResource; }
    // Takes the volume's data lock, waiting without a limit.
    void ObtainHandleResource() ACQUIRE(mResource);
    void ReleaseHandleResource() RELEASE(mResource);

private:
    std::atomic<mxDataSet *> mDataSet;
    Volume *mVolume;
    char *mName;
    std::atomic<long long> mSize{0};
    std::atomic<long long> mCursor{0};
    AttributeList *mAttributes = nullptr;
    CMutex *const mResource;  // the volume's data lock; not owned
};

// The data sets sharing one handle. Not owning in use: entries take every
// data set off before the list goes.
class DataSetList : public TwFIFOList<mxDataSet> {};

class OpenedDataSet : public TwStringHashNode {
public:
    // Keyed by `name`; owns `handle`; `dataSet` is its first user.
    OpenedDataSet(const char *name, DataSetHandle *handle, mxDataSet *dataSet, Volume *volume);
    // Takes every data set off (head first), makes each forget its volume
    // and handle, then deletes the handle, which closes the file.
    ~OpenedDataSet() override;

    DataSetHandle *GetHandle() const { return mHandle; }
    Volume *GetVolume() const { return mVolume; }
    DataSetList &DataSets() { return mDataSets; }
    void AddDataSetReference(mxDataSet *dataSet) { mDataSets.PutTail(dataSet); }
    void RemoveDataSetReference(mxDataSet *dataSet) { mDataSets.Remove(dataSet); }
    bool Holds(mxDataSet *dataSet) { return mDataSets.FindNode(dataSet) != nullptr; }

private:
    DataSetHandle *mHandle;
    Volume *mVolume;
    DataSetList mDataSets;
};

// The open data sets of one volume by name (97 buckets); owns its entries.
class OpenedFiles : public TwStringHashTable {
public:
    OpenedFiles() : TwStringHashTable(97, true) {}
    OpenedDataSet *Find(const char *name) { return static_cast<OpenedDataSet *>(Get(name)); }
    // The entry whose list holds `dataSet`, looked for under `name` first.
    OpenedDataSet *FindHolder(const char *name, mxDataSet *dataSet);
};
