// The engine's file object: a named data set on one volume, opened or
// created when it is built, read and written in items of a given size at
// signed 64-bit byte offsets, and closed when the last reference goes.
//
// Several data sets may name one file; the volume then gives them one
// shared DataSetHandle (Volume.h). Every operation that touches the handle
// runs inside the handle's resource (the volume's data lock), held across
// the volume's read or write, so sharers never interleave their size and
// cursor updates.
//
// A data set without a handle (no volume found, the volume refused, or the
// volume closed it under it) is not usable: every operation answers 0,
// null or false and does nothing.
//
// Reference counted: made at a count of 0; the last vDecRefCount destroys
// it, which closes its share of the handle. Deleting it directly does the
// same.
#pragma once

#include <atomic>

#include "zu2424/EngineTypes.h"
#include "zu2424rt/RefCount.h"

class AttributeList;
class DataSetHandle;
class Volume;

class mxDataSet : public RefCount {
public:
    // `mode` goes to the volume unchanged; `create` non-zero creates the
    // file, zero opens an existing one.
    // On the default volume of `type`.
    mxDataSet(const char *name, VolumeType type, unsigned char mode, unsigned char create);
    // On the volume of that name (the name is kept even when none is found).
    mxDataSet(const char *name, const char *volumeName, unsigned char mode, unsigned char create);
    // On `volume` (may be null).
    mxDataSet(const char *name, Volume *volume, unsigned char mode, unsigned char create);
    // The name made from a file and its root folder by the volume; opened
    // only when that name is not empty.
    mxDataSet(const char *file, const char *root, const char *volumeName, unsigned char mode, unsigned char create);
    // A new data set of a generated name on the default volume of `type`,
    // always created; `size` is an allocation hint (memory volumes).
    mxDataSet(VolumeType type, unsigned char mode, unsigned long size);
    // The same on the volume of that name.
    mxDataSet(const char *volumeName, unsigned char mode, unsigned long size);
    ~mxDataSet() override;

    // Opens (create zero) or creates the data set on its volume; the
    // handle, null when the volume refused.
    DataSetHandle *OpenDataSet(unsigned char mode, unsigned char create);

    const char *GetDataSetName() const { return mName; }
    const char *GetVolumeName() const { return mVolumeName; }
    Volume *GetVolume() const { return mVolume.load(std::memory_order_acquire); }
    DataSetHandle *GetDataSetHandle() const { return mHandle.load(std::memory_order_acquire); }
    // Keeps a copy of `name` (null for null).
    void SetVolumeName(const char *name);

    long long GetDataSetSize();
    long long GetDisplacementSize();
    long long vGetDataSetPosition();

    // Items read; a negative offset reads at the cursor. The cursor ends
    // after the items read.
    unsigned long vDataSetRead(long long offset, unsigned long itemSize, unsigned long itemCount, void *buf);
    // Items written; a negative offset writes at the cursor. A write whose
    // end would pass the volume's MaxFileLength() writes nothing and
    // answers 0. The size rises to the end of what was written and the
    // cursor moves there; a write of nothing changes neither.
    unsigned long vDataSetWrite(long long offset, unsigned long itemSize, unsigned long itemCount, const void *buf,
                                bool overview);
    // Appends at the data set's size (the same length limit); size and
    // cursor grow by what was written.
    unsigned long vDataSetSequentialWrite(unsigned long itemSize, unsigned long itemCount, const void *buf);
    long long vDataSetBlastHole(long long offset, long long length);
    void vDataSetCommitWrites();
    void vDataSetTruncate(long long length);

    // The value of `name` in the handle's attributes; null without handle
    // or list, or for a name not there.
    const char *GetAttributeValue(const char *name);
    // Gives the handle an empty list first when it has none, then sets
    // (replacing the first pair of that name).
    void SetAttributeValue(const char *name, const char *value);
    bool StoreAttributes();
    void LoadAttributes();

    // The volume's time stamp of this data set into `out` (11 bytes); ""
    // without volume or handle.
    void GetTimeStampString(char *out);
    void SetTimeStampString(const char *stamp);
    int64_t GetModificationTime();

    // Forgets the handle (the volume keeps or deletes it).
    void InvalidateHandle();
    // Forgets the volume: the data set no longer closes anything there.
    void InvalidateVolume();

private:
    void Bind(Volume *volume);

    char *mName = nullptr;
    char *mVolumeName = nullptr;
    std::atomic<Volume *> mVolume{nullptr};
    std::atomic<DataSetHandle *> mHandle{nullptr};
};
