// A simulated SCSI tape drive (peripheral type 1) reached as a raw device
// path. Its cartridge is a folder on the host: each partition is a raw file
// of 512-byte blocks ("part0.raw", "part1.raw") holding the data blocks
// only, so GNU tar reads a partition file directly, and a side index
// ("part0.idx", "part1.idx") that lists the filemarks and the end of data;
// a cartridge the host partitioned also notes there the number of its
// partitions (first index) and each partition's capacity in blocks.
//
// Positions are logical objects as a drive reports them: data blocks and
// filemarks are counted alike, so the block at logical position L lies at
// L minus the filemarks before it in the raw file. Writing (data or a
// filemark) ends the recorded data at the new position, as on tape. A
// partition file whose length is not a whole number of blocks ends in a
// short block: reading it gives the incorrect-length bit.
//
// The drive answers the commands the tape code sends, in fixed-block mode
// of 512 bytes: TEST UNIT READY, REQUEST SENSE (bytes 23-25 the kilobytes
// left in the current partition), INQUIRY, MODE SENSE and MODE SELECT (6
// and 10; the header with one block descriptor, the data-compression page
// 0Fh, whose compression-enable bit the drive keeps, and the medium
// partition page 11h, which the drive keeps and applies: a host
// partitioning reformats the cartridge into the partitions asked for,
// emptying it),
// LOG SENSE (the supported-pages page 00h and the tape capacity page 31h,
// in kilobytes), REWIND, READ(6), WRITE(6), WRITE FILEMARKS, SPACE (blocks,
// filemarks, end of data), ERASE, LOAD UNLOAD, PREVENT ALLOW MEDIUM
// REMOVAL, LOCATE(10) and READ POSITION (short form).
//
// A read that meets a filemark ends with sense key 0 and the filemark bit,
// one that meets the end of data with blank check (key 8), one that meets
// the physical end of the partition with key 0 and the end-of-medium bit;
// the information field holds the blocks not moved. A write beyond the
// capacity ends with volume overflow (key 0Dh) and the end-of-medium bit. A
// LOCATE that reaches the end of data reports it (blank check, end of data
// detected) and leaves the tape there.
//
// A drive with a changer reads its slot file on each TEST UNIT READY: a
// changed line takes the cartridge out (2/3A/00 while the line is empty)
// or puts the named one in, answering UNIT ATTENTION (6/28/00) once, its
// index loaded as Load does. A name that would leave the cartridges'
// folder is refused and logged; the drive keeps what it holds.
//
// Tests make the drive load slowly, stay not ready or answer busy, make any
// command fail (ScsiFault), and read the commands sent with their time
// limits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RawScsi.h"
#include "sim/LoggedDevice.h"
#include "sim/ScsiFault.h"

namespace sim {

struct TapeConfig {
    std::string folder;                 // host folder of the cartridge
    int partitions = 1;                 // of a new cartridge: 1 or 2
    uint64_t capacityBlocks = 1 << 22;  // each partition of a new cartridge; a host partitioning splits it
    bool partitionable = true;          // page 11h offers one additional partition
    bool capacityLog = true;            // LOG SENSE offers the tape capacity page 31h
    std::string vendor = "MORVA";
    std::string product = "SIMTAPE";
    std::string revision = "1.0";
    std::string serial = "T000001";
    // The cartridge changer: a one-line slot file whose line is the folder
    // name, in `cartridges`, of the cartridge in the drive; an empty line
    // means no cartridge. Without the file the drive keeps `folder`. Empty
    // `slotFile`: no changer.
    std::string slotFile;
    std::string cartridges;
    // Where a refused slot line is reported (may be empty).
    std::function<void(const std::string &)> log;
};

// What TEST UNIT READY (and every medium command) meets besides a ready
// drive with its cartridge.
enum class TapeState {
    Ready,
    Loading,   // 2/04/01 (becoming ready)
    NotReady,  // 2/04/00 (not ready, cause not reportable)
    Busy,      // status BUSY to every command
};

struct TapeCommandRecord {
    std::vector<uint8_t> cdb;
    int64_t timeoutUs = 0;  // the time limit the initiator gave
};

class SimTapeDrive : public LoggedDevice {
public:
    static constexpr uint32_t kBlockSize = 512;

    explicit SimTapeDrive(const TapeConfig &config);
    SimTapeDrive(const SimTapeDrive &) = delete;
    SimTapeDrive &operator=(const SimTapeDrive &) = delete;

    // Makes the folder and loads the index of each partition (a missing
    // partition is blank); false when the folder cannot be made. The index
    // is outside input: lines it does not know, marks past the data and
    // counts out of range are left out.
    bool Load();

    int32_t Control(uint32_t command, void *argument, size_t size) override;

    // Test controls and views.
    std::string PartitionPath(int partition) const;
    std::string IndexPath(int partition) const;
    // The cartridge is taken out (TEST UNIT READY then says no medium) or
    // put back.
    void SetLoaded(bool loaded);
    bool Loaded() const;
    // The drive's state for the next `polls` commands (Busy) or TEST UNIT
    // READYs (Loading, NotReady), then Ready; -1 keeps it until changed.
    void SetState(TapeState state, int polls = -1);
    void InjectFault(const ScsiFault &fault);
    // Forgets the faults not yet shown.
    void ClearFaults();
    // Stands the tape at a logical position of a partition, as a long
    // spacing would (beyond the data it reads as blank).
    void Wind(int partition, uint64_t position);
    uint64_t Position() const;
    // The data-compression enable bit of page 0Fh.
    bool Compression() const;
    int Partition() const;
    int Partitions() const;
    // Capacity of a partition in blocks (0 for one not defined).
    uint64_t Capacity(int partition) const;
    // Logical end of data of a partition.
    uint64_t EndOfData(int partition) const;
    std::vector<uint64_t> Filemarks(int partition) const;
    bool RemovalPrevented() const;
    std::vector<std::vector<uint8_t>> Commands() const;
    std::vector<TapeCommandRecord> Records() const;
    void ClearCommands();

private:
    struct Reply;
    struct Part {
        std::vector<uint64_t> filemarks;  // logical positions, ascending
        uint64_t eod = 0;                 // logical objects recorded
        uint64_t capacity = 0;            // raw blocks the partition holds
    };

    void Execute(platform::RawScsiRequest &request);
    bool Unready(uint8_t opcode, Reply &reply);
    void RequestSense(Reply &reply);
    void ReadBlocks(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply);
    void WriteBlocks(const uint8_t *cdb, const platform::RawScsiRequest &request, Reply &reply);
    void WriteFilemarks(uint32_t count, Reply &reply);
    void Space(const uint8_t *cdb, Reply &reply);
    void Locate(const uint8_t *cdb, Reply &reply);
    void LoadUnload(const uint8_t *cdb, Reply &reply);
    void ReadPosition(Reply &reply);
    void Inquiry(const uint8_t *cdb, Reply &reply);
    // Mode and log pages (SimTapePages.cpp).
    void ModeSense(const uint8_t *cdb, bool ten, Reply &reply);
    void ModeSelect(const uint8_t *cdb, bool ten, const platform::RawScsiRequest &request, Reply &reply);
    std::vector<uint8_t> PartitionPage() const;
    std::vector<uint8_t> CompressionPage() const;
    bool ApplyPartitionPage(const uint8_t *page, size_t size, Reply &reply);
    void Repartition(uint64_t secondBlocks, int count);
    void LogSense(const uint8_t *cdb, Reply &reply);
    uint64_t KilobytesLeft(int partition) const;

    // Loads the partitions of the cartridge in config.folder (lock held).
    void LoadParts();
    // What the slot file names now: its line, or kNoSlotFile.
    std::string ReadSlot() const;
    // The cartridge folder for a slot reading; false for a refused name.
    bool SlotFolder(const std::string &slot, std::string *folder) const;
    // A TEST UNIT READY's look at the changer; true when it set the reply.
    bool PollSlot(Reply &reply);

    bool IsFilemark(uint64_t logical) const;
    uint64_t FilemarksBefore(uint64_t logical) const;
    // Cuts the partition's recorded data at the current position.
    void Truncate();
    bool SaveIndex(int partition) const;
    bool TakeFault(uint8_t opcode, ScsiFault *fault);

    TapeConfig config;
    mutable std::mutex lock;
    // Guarded by lock:
    std::vector<Part> parts;
    bool hostPartitioned = false;  // the index notes the layout
    int partition = 0;
    uint64_t position = 0;
    bool loaded = true;
    TapeState state = TapeState::Ready;
    int statePolls = -1;
    bool removalPrevented = false;
    uint8_t density = 0;
    uint8_t bufferedMode = 1;
    // The data-compression page's enable bit (on from the factory).
    bool compression = true;
    std::deque<ScsiFault> faults;
    std::vector<uint8_t> pendingSense;
    std::string homeFolder;  // the configured cartridge
    std::string lastSlot;    // the slot file's reading the drive acted on
    std::vector<TapeCommandRecord> commands;
};

}  // namespace sim
