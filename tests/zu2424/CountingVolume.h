// A volume kind for tests of the volume interface: its files are byte
// vectors by name, and it counts every call the interface makes of it.
// Handles count their own end, which is where a real kind closes its file.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zu2424/DataSetHandle.h"
#include "zu2424/Volume.h"

namespace morva::test {

class CountingVolume;

class CountingHandle : public DataSetHandle {
public:
    CountingHandle(mxDataSet *ds, std::atomic<int> &closes) : DataSetHandle(ds), mCloses(closes) {}
    ~CountingHandle() override { ++mCloses; }

private:
    std::atomic<int> &mCloses;
};

class CountingVolume : public PagedVolume {
public:
    explicit CountingVolume(const char *name = "Counting") : PagedVolume(name) {}
    // Its handles count their end here: close them while the counters live.
    ~CountingVolume() override { CloseOpenedFiles(); }

    std::atomic<int> exists{0}, creates{0}, opens{0}, deletes{0}, reads{0}, writes{0}, closes{0};
    long long maxLength = cMaxFSByteLength;
    long long available = 0;
    bool slowOpen = false;  // widens the window between look-up and entry
    // Called once, inside the next open of the kind (the volume's table is
    // not locked then): another open of the same name can run there.
    std::function<void()> duringOpen;

    // The kind's files, by name.
    void AddFile(const std::string &name, std::vector<unsigned char> bytes)
    {
        std::lock_guard<std::mutex> g(mFilesLock);
        mFiles[name] = std::move(bytes);
    }
    bool HasFile(const std::string &name)
    {
        std::lock_guard<std::mutex> g(mFilesLock);
        return mFiles.count(name) != 0;
    }
    std::vector<unsigned char> File(const std::string &name)
    {
        std::lock_guard<std::mutex> g(mFilesLock);
        return mFiles[name];
    }
    void SetPaging(uint32_t page, uint32_t minIO)
    {
        SetPageSize(page);
        SetMinIOSize(minIO);
    }

    VolumeType GetVolumeType() override { return kNonStdVolume; }
    long long GetAvailableSpace() override { return available; }
    long long MaxFileLength() override { return maxLength; }

    bool vDataSetExists(const char *name) override
    {
        ++exists;
        return HasFile(name);
    }
    DataSetHandle *vCreateNewDataSet(const char *name, mxDataSet *ds, unsigned char, unsigned long) override
    {
        ++creates;
        AddFile(name, {});
        return new CountingHandle(ds, closes);
    }
    DataSetHandle *vOpenExistingDataSet(const char *name, mxDataSet *ds, unsigned char) override
    {
        ++opens;
        if (!HasFile(name))
            return nullptr;
        auto *h = new CountingHandle(ds, closes);
        h->SetDataSetSize(static_cast<long long>(File(name).size()));
        if (slowOpen)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (duringOpen) {
            std::function<void()> f = std::move(duringOpen);
            duringOpen = nullptr;
            f();
        }
        return h;
    }
    bool vDeleteDataSet(const char *name) override
    {
        ++deletes;
        std::lock_guard<std::mutex> g(mFilesLock);
        return mFiles.erase(name) != 0;
    }
    // Reads and writes find the file through the handle's own name.
    unsigned long ReadData(DataSetHandle *h, long long offset, unsigned long itemSize, unsigned long itemCount,
                           void *buf) override
    {
        ++reads;
        if (itemSize == 0 || offset < 0)
            return 0;
        std::lock_guard<std::mutex> g(mFilesLock);
        const std::vector<unsigned char> &f = mFiles[h->GetDataSetName()];
        if (static_cast<size_t>(offset) >= f.size())
            return 0;
        const unsigned long n = std::min<unsigned long>(itemCount, (f.size() - size_t(offset)) / itemSize);
        std::memcpy(buf, f.data() + offset, n * itemSize);
        return n;
    }
    unsigned long WriteData(DataSetHandle *h, long long offset, unsigned long itemSize, unsigned long itemCount,
                            const void *buf, bool) override
    {
        ++writes;
        // A test kind keeps small files only.
        if (offset < 0 || offset + static_cast<long long>(itemSize * itemCount) > (16 << 20))
            return 0;
        std::lock_guard<std::mutex> g(mFilesLock);
        std::vector<unsigned char> &f = mFiles[h->GetDataSetName()];
        const size_t end = size_t(offset) + itemSize * itemCount;
        if (f.size() < end)
            f.resize(end);
        std::memcpy(f.data() + offset, buf, itemSize * itemCount);
        return itemCount;
    }

private:
    std::mutex mFilesLock;
    std::map<std::string, std::vector<unsigned char>> mFiles;
};

// A pattern that differs at every byte position of a small file.
inline std::vector<unsigned char> Pattern(size_t n, unsigned seed = 1)
{
    std::vector<unsigned char> v(n);
    unsigned x = seed * 2654435761u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

}  // namespace morva::test
