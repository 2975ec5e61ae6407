// A simulated disk, removable disk or tape drive whose medium is an image
// file in the unit's devices folder, reached as the raw device
// "/dev/disk/scsi/<bus>/<target>/0/raw". Positioned reads and writes go to
// the image within the configured size. The device keeps the identity the
// unit configuration gives it (type, removability, vendor, product,
// revision, serial, write protection) and answers the SCSI commands of the
// raw command request as a SCSI target would (DiskImageScsi.cpp): TEST UNIT
// READY, REQUEST SENSE, INQUIRY (standard and the vital product data pages
// 00h and 80h), READ CAPACITY(10) and (16), MODE SENSE and MODE SELECT (6 and 10;
// pages 01h, 0Ah and the vendor page 00h), START STOP UNIT, PREVENT ALLOW
// MEDIUM REMOVAL, READ(10), WRITE(10), WRITE AND VERIFY(10), VERIFY(10), REASSIGN BLOCKS and
// READ DEFECT DATA(10) and FORMAT UNIT (progress through REQUEST SENSE).
// Tests inject faults, mark blocks unreadable (a read
// or verify over one ends in a medium error, key 3, ASC 11h, with the block
// in the sense information; a positioned read over one fails) and read the log of the commands it was sent.
//
// A CD/DVD drive (type 5) also holds a disc: the medium type its mode
// header reports, the DVD book type and BD disc type READ DISC STRUCTURE
// reports, and whether the disc is blank (reads then end in a blank
// check), with its write inhibition (READ DISC STRUCTURE 09h for a
// DVD-RAM, C0h for DVD and BD discs; the mode headers' write-protect bit
// follows the drive's write protection). It answers GET PERFORMANCE with
// its write speed and keeps the write speed SET STREAMING last asked for.
// The image holds the disc's sectors. A drive may watch a disc-state file
// (OpticalDiscState.h) and take the disc it names whenever the file changes:
// a new disc answers NOT READY once (2/04/01) and then UNIT ATTENTION
// (6/28/00), as a real drive does while it loads one; taking the disc out
// or opening the tray waits while the medium's removal is prevented.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RawScsi.h"
#include "sim/LoggedDevice.h"
#include "sim/ScsiFault.h"

namespace sim {

struct DiskConfig {
    std::string image;  // host path of the image file
    uint64_t sizeBytes = 0;
    int bus = 0;
    int target = 0;
    int type = 0;  // SCSI peripheral type: 0 disk, 1 tape, 5 optical, 7 optical memory
    bool removable = false;
    std::string vendor = "MORVA";
    std::string product = "SIMDISK";
    std::string revision = "1.0";
    std::string serial = "0000000";
    bool writeProtected = false;
    uint32_t sectorSize = 512;  // block length the drive reports
    // An external disk array: it answers MODE SENSE of its vendor pages
    // 3Ah to 3Eh and takes the vendor mode commands F2h to F5h (alarm off,
    // read drive 0, read drive 1, alternate); a plain disk refuses them.
    bool diskArray = false;
};

// The disc in a CD/DVD drive, as the drive reports it.
struct OpticalDisc {
    int mediumType = 0;      // medium-type byte of the mode header (CD codes 16-24, 32-40)
    int dvdBookType = -1;    // book type of the DVD physical format; -1: no DVD structure
    std::string bdDiscType;  // "BDW", "BDR", "BDO"; empty: no BD structure
    bool blank = false;      // nothing recorded: sector reads give a blank check
    // Write inhibition as the DVD-RAM medium status (DVD structure 09h)
    // and the write protection status (DVD and BD structure C0h) report it
    // in byte 4: 02h persistent, 04h cartridge, 08h media-specific.
    uint8_t writeProtection = 0;
    bool outOfCartridge = false;  // a DVD-RAM once taken out of its cartridge
    // A DVD-RAM or BD-RE takes a format before it holds data: false until
    // FORMAT UNIT has run on it (READ FORMAT CAPACITIES reports which; an
    // unformatted disc has no capacity to give its geometry).
    bool formatted = true;
};

// The readiness of the medium, as TEST UNIT READY reports it.
enum class UnitState {
    Ready,
    NotReady,          // 2/04/<ascq> until START STOP UNIT starts it
    FormatInProgress,  // 2/04/04
    NoMedium,          // 2/3A/00
};

struct ScsiCommandRecord {
    uint8_t cdb[16] = {};
    int length = 0;
    uint8_t Opcode() const { return cdb[0]; }
};

class DiskImageDevice : public LoggedDevice {
public:
    explicit DiskImageDevice(const DiskConfig &config);
    ~DiskImageDevice() override;
    DiskImageDevice(const DiskImageDevice &) = delete;
    DiskImageDevice &operator=(const DiskImageDevice &) = delete;

    // Opens the image read-write; false (with errno kept) when it cannot.
    bool OpenImage();

    int64_t ReadPos(int64_t position, void *buffer, size_t size) override;
    int64_t WritePos(int64_t position, const void *data, size_t size) override;
    // The raw command request (platform::RawScsiRequest), the geometry,
    // BIOS geometry and drive id, media status, load, eject and identify
    // requests.
    int32_t Control(uint32_t command, void *argument, size_t size) override;

    // Test controls.
    void InjectFault(const ScsiFault &fault);
    void SetUnitState(UnitState state, uint8_t notReadyQualifier = 0x01);
    UnitState GetUnitState() const;
    void SetWriteProtected(bool on);
    void SetSectorSize(uint32_t size);
    // Whether page 80h is named in the page 00h list (and answered).
    void SetSerialPage(bool on);
    // The disc of a CD/DVD drive.
    void SetDisc(const OpticalDisc &disc);
    OpticalDisc Disc() const;
    // Watches the disc-state file at `path`: read now (when it exists) and
    // again whenever it changes (its inode, size or time stamps), at the
    // next command or media status request. Lines about a file that holds
    // no known word go to `log`, and the disc stays as it was.
    void WatchDiscFile(const std::string &path, std::function<void(const std::string &)> log);
    // The drive's fastest write speed (kB/s) and the one SET STREAMING set.
    void SetMaxWriteSpeed(uint32_t kbps);
    uint32_t StreamingWriteSpeed() const;
    // The next `count` answers to an opcode that succeed carry a data
    // length of 0 (MODE SENSE, READ DISC STRUCTURE), as a drive still
    // settling its disc may answer.
    void AnswerEmpty(uint8_t opcode, int count);
    std::vector<ScsiCommandRecord> Commands() const;
    void ClearCommands();
    // Marks a block unreadable. A reassignable one is healed by REASSIGN
    // BLOCKS (and joins the grown defect list); another makes the reassign
    // fail with a medium error (no spare, ASC 32h).
    void InjectMediumError(uint32_t lba, bool reassignable = true);
    // The primary defect list READ DEFECT DATA reports with the grown one.
    void SetPrimaryDefects(const std::vector<uint32_t> &lbas);
    void AddGrownDefect(uint32_t lba);
    // How far each REQUEST SENSE during a FORMAT UNIT moves the progress
    // indicator (of 65,535); the format ends once it reports 65,535.
    void SetFormatStep(uint32_t step);
    std::vector<uint32_t> GrownDefects() const;
    // The current bytes of a mode page (empty when it is not kept), and
    // whether the last MODE SELECT that changed it asked to save it.
    std::vector<uint8_t> ModePage(uint8_t code) const;
    bool PageSaved(uint8_t code) const;
    bool RemovalPrevented() const;
    bool DoorOpen() const;
    const DiskConfig &Config() const { return config; }
    uint64_t SizeBytes() const { return config.sizeBytes; }
    // The raw device path of a bus and target.
    static std::string RawPath(int bus, int target);

private:
    struct Reply;
    // Each runs one command under the lock and fills the reply.
    void Execute(platform::RawScsiRequest &request);
    // Execute's steps: a planted fault, the command table (optical commands
    // apart), the reply handed back.
    void ApplyFault(const ScsiFault &fault, Reply &reply);
    void Dispatch(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply);
    void DispatchOptical(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply);
    void Deliver(const Reply &reply, platform::RawScsiRequest &request);
    void RequestSense(Reply &reply);
    void FormatUnit(const uint8_t *cdb, const platform::RawScsiRequest &request, Reply &reply);
    void FormatDone();
    void StartStopUnit(const uint8_t *cdb);
    void ReadCapacity(Reply &reply);
    void ReadCapacity16(const uint8_t *cdb, Reply &reply);
    void ReadFormatCapacities(const uint8_t *cdb, Reply &reply);
    void WriteDiscWord(const std::string &word);
    void Inquiry(const uint8_t *cdb, Reply &reply);
    void ModeSense(const uint8_t *cdb, bool ten, Reply &reply);
    void ModeSelect(const uint8_t *cdb, bool ten, const platform::RawScsiRequest &request, Reply &reply);
    void ReadWrite(const uint8_t *cdb, bool write, platform::RawScsiRequest &request, Reply &reply);
    void TestUnitReady(Reply &reply);
    void ReadDiscStructure(const uint8_t *cdb, Reply &reply);
    void Performance(const uint8_t *cdb, Reply &reply);
    // Zeroes the data length of an answer asked to come back empty.
    void EmptyLength(uint8_t opcode, Reply &reply);
    void SetStreaming(const platform::RawScsiRequest &request, Reply &reply);
    void Verify(const uint8_t *cdb, Reply &reply);
    void ReassignBlocks(const platform::RawScsiRequest &request, Reply &reply);
    void ReadDefectData(const uint8_t *cdb, Reply &reply);
    void FormatProgress(Reply &reply);
    // True (and the reply a medium error naming the block) when a block of
    // the range is unreadable.
    bool MediumError(uint64_t lba, uint64_t count, Reply &reply);
    bool IsOptical() const { return config.type == 5; }
    bool TakeFault(uint8_t opcode, ScsiFault *fault);
    void Check(Reply &reply, uint8_t key, uint8_t asc, uint8_t ascq);
    std::vector<uint8_t> PageBytes(uint8_t code) const;
    // Reads the watched disc-state file when it changed; under the lock.
    void PollDiscFile();
    // Keeps the disc-state file with the tray after an eject or a load.
    void TrayMoved(bool opened);
    // Answers a command while a new disc settles; under the lock.
    bool DiscSettling(uint8_t opcode, Reply &reply);

    // What identifies one version of the disc-state file.
    struct FileStamp {
        bool exists = false;
        unsigned long long inode = 0, size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        bool operator==(const FileStamp &) const = default;
    };

    DiskConfig config;
    int fd = -1;
    mutable std::mutex lock;
    // Guarded by lock:
    std::deque<ScsiFault> faults;
    UnitState unitState = UnitState::Ready;
    uint8_t notReadyQualifier = 0x01;
    bool serialPage = true;
    bool removalPrevented = false;
    bool doorOpen = false;
    std::vector<uint8_t> pendingSense;  // for the next REQUEST SENSE
    std::vector<ScsiCommandRecord> commands;
    std::map<uint8_t, std::vector<uint8_t>> pages;
    std::map<uint8_t, bool> saved;
    OpticalDisc disc;
    uint32_t maxWriteSpeed = 11080;  // 8x DVD
    uint32_t streamingWriteSpeed = 0;
    std::map<uint8_t, int> emptyAnswers;  // opcode -> answers left with a zero length
    std::map<uint32_t, bool> badBlocks;   // block -> reassignable
    std::vector<uint32_t> primaryDefects;
    std::vector<uint32_t> grownDefects;
    uint32_t formatProgress = 0;
    uint32_t formatStep = 16384;
    std::string discFile;  // empty: no disc-state file watched
    FileStamp discFileStamp;
    std::function<void(const std::string &)> discLog;
    int discSettling = 0;  // 2: NOT READY next, 1: UNIT ATTENTION next
    // The word of the disc an eject left in the open tray, written back to
    // the disc-state file when the tray closes again (empty: none).
    std::string trayWord;
};

}  // namespace sim
