// The engine's memory volume (kind 0, "MEMORY"): scratch data sets in RAM.
// Each data set is one growable region that lives as long as its handle, so
// a memory data set cannot be opened again by name once its last user has
// closed it. The volume manager registers one, "MEMORY", at start-up; data
// sets made by kind 0 without a name land there with a generated name
// ("MEMORY FILE " and a process-wide counter from 333: two spaces before the
// number).
//
// Regions only grow, in steps of at least 8,192 bytes, so small sequential
// writes do not reallocate each time. Reads are bounded by the region's
// size, not by what was written; bytes never written read as 0 here. Reads
// and writes copy under the volume's data lock.
#pragma once

#include <cstdint>

#include "zu2424/DataSetHandle.h"
#include "zu2424/Volume.h"

class MemoryRegionHandle : public DataSetHandle {
public:
    // Owns `region` (malloc'ed, `size` bytes); data-set size 0, a new empty
    // attribute list.
    MemoryRegionHandle(unsigned char *region, mxDataSet *dataSet, unsigned long size);
    // Frees the region.
    ~MemoryRegionHandle() override;

    uint32_t GetAllocSize() const { return mAllocSize; }
    unsigned char *GetMemoryRegionHandle() const { return mRegion; }
    // Makes room for `itemCount` items of `itemSize` at `offset`: when the
    // end passes the region, it grows to the larger of that end and the
    // size plus 8,192 bytes. False (nothing changed) when the end cannot be
    // had: past 32 bits, or memory refused.
    bool CheckSize(long long offset, unsigned long itemSize, unsigned long itemCount);

private:
    uint32_t mAllocSize;
    unsigned char *mRegion;
};

class MemoryVolume : public Volume {
public:
    static constexpr unsigned long kDefaultRegionSize = 8192;
    static constexpr unsigned long kGrowthStep = 8192;
    static constexpr long long kLastAvailableSpace = 262144;

    explicit MemoryVolume(const char *name) : Volume(name) {}
    ~MemoryVolume() override { CloseOpenedFiles(); }

    VolumeType GetVolumeType() override { return kMemoryVolume; }
    long long GetLastAvailableSpace(unsigned char) override { return kLastAvailableSpace; }
    // "MEMORY FILE  333", then 334 and on (the caller's, delete[]).
    char *GenerateUniqueDataSetName() override;
    // A region of `size` bytes (8,192 for 0), waiting in 10 ms steps while
    // memory is short. Null for a size a region cannot have (32 bits).
    DataSetHandle *vCreateNewDataSet(const char *name, mxDataSet *ds, unsigned char mode, unsigned long size) override;
    // Regions are not found by name.
    DataSetHandle *vOpenExistingDataSet(const char *, mxDataSet *, unsigned char) override { return nullptr; }
    // Whole items inside the region from `offset`.
    unsigned long ReadData(DataSetHandle *handle, long long offset, unsigned long itemSize, unsigned long itemCount,
                           void *buf) override;
    // Grows the region as needed and copies; `itemCount`, or 0 when write
    // protected or the region cannot grow (then nothing is written).
    unsigned long WriteData(DataSetHandle *handle, long long offset, unsigned long itemSize, unsigned long itemCount,
                            const void *buf, bool overview) override;

    // 0 when `itemSize` is 0 or `offset` is outside the region; otherwise
    // the smaller of `itemCount` and the whole items left from `offset`.
    static unsigned long ClampItems(unsigned long allocSize, long long offset, unsigned long itemSize,
                                    unsigned long itemCount);
};
