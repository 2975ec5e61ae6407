// A simulated SCSI tape drive (peripheral type 1) reached as a raw device
// path. Its cartridge is a folder on the host: each partition is a raw file
// of 512-byte blocks ("part0.raw", "part1.raw") holding the data blocks
// only, so GNU tar reads a partition file directly, and a side index
// ("part0.idx") that lists the filemarks and the end of data.
//
// Positions are logical objects as a drive reports them: data blocks and
// filemarks are counted alike, so the block at logical position L lies at
// L minus the filemarks before it in the raw file. Writing (data or a
// filemark) ends the recorded data at the new position, as on tape.
//
// The drive answers the commands the tape code sends, in fixed-block mode
// of 512 bytes: TEST UNIT READY, REQUEST SENSE, INQUIRY, MODE SENSE and
// MODE SELECT (6), REWIND, READ(6), WRITE(6), WRITE FILEMARKS, SPACE
// (blocks, filemarks, end of data), ERASE, LOAD UNLOAD, PREVENT ALLOW
// MEDIUM REMOVAL, LOCATE(10) and READ POSITION (short form). A read that
// meets a filemark ends with sense key 0 and the filemark bit, one that
// meets the end of data with blank check (key 8); the information field
// holds the blocks not moved. A write beyond the capacity ends with volume
// overflow (key 0Dh) and the end-of-medium bit.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RawScsi.h"
#include "sim/LoggedDevice.h"

namespace sim {

struct TapeConfig {
    std::string folder;                 // host folder of the cartridge
    int partitions = 1;                 // 1 or 2
    uint64_t capacityBlocks = 1 << 22;  // per partition
    std::string vendor = "MORVA";
    std::string product = "SIMTAPE";
    std::string revision = "1.0";
    std::string serial = "T000001";
};

class SimTapeDrive : public LoggedDevice {
public:
    static constexpr uint32_t kBlockSize = 512;

    explicit SimTapeDrive(const TapeConfig &config);
    SimTapeDrive(const SimTapeDrive &) = delete;
    SimTapeDrive &operator=(const SimTapeDrive &) = delete;

    // Makes the folder and loads the index of each partition (a missing
    // partition is blank); false when the folder cannot be made.
    bool Load();

    int32_t Control(uint32_t command, void *argument, size_t size) override;

    // Test controls and views.
    std::string PartitionPath(int partition) const;
    std::string IndexPath(int partition) const;
    // The cartridge is taken out (TEST UNIT READY then says no medium) or
    // put back.
    void SetLoaded(bool loaded);
    uint64_t Position() const;
    int Partition() const;
    // Logical end of data of a partition.
    uint64_t EndOfData(int partition) const;
    std::vector<uint64_t> Filemarks(int partition) const;
    std::vector<std::vector<uint8_t>> Commands() const;

private:
    struct Reply;
    struct Part {
        std::vector<uint64_t> filemarks;  // logical positions, ascending
        uint64_t eod = 0;                 // logical objects recorded
    };

    void Execute(platform::RawScsiRequest &request);
    void Read(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply);
    void Write(const uint8_t *cdb, const platform::RawScsiRequest &request, Reply &reply);
    void WriteFilemarks(uint32_t count, Reply &reply);
    void Space(const uint8_t *cdb, Reply &reply);
    void Locate(const uint8_t *cdb, Reply &reply);
    void ReadPosition(Reply &reply);
    void Inquiry(const uint8_t *cdb, Reply &reply);
    void ModeSense(const uint8_t *cdb, Reply &reply);
    bool IsFilemark(uint64_t logical) const;
    uint64_t FilemarksBefore(uint64_t logical) const;
    // Cuts the partition's recorded data at the current position.
    void Truncate();
    bool SaveIndex(int partition) const;

    TapeConfig config;
    mutable std::mutex lock;
    // Guarded by lock:
    std::vector<Part> parts;
    int partition = 0;
    uint64_t position = 0;
    bool loaded = true;
    std::vector<uint8_t> pendingSense;
    std::vector<std::vector<uint8_t>> commands;
};

}  // namespace sim
