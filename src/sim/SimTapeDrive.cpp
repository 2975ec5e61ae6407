/*
 * Acts as a SCSI tape drive on host files: each partition has a raw file with its data blocks and
 * an index with its filemarks and end of data. Control checks a request and hands it to Execute,
 * which under the lock tries the busy state, a changed slot, injected faults and readiness before
 * it runs the command. Positions are logical and count blocks and filemarks alike; taking away the
 * marks before a position gives the block's place in the raw file. Load or a slot change reads the
 * files into parts, and commands that alter the tape write the index back.
 */
#include "sim/SimTapeDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Status.h"
#include "sim/SimTapeReply.h"

namespace sim {

namespace {
// Fills a fixed-width INQUIRY field: "ABC" in width 8 is followed by five spaces, and longer text
// is cut at the width. No terminating zero is written.
void PutText(uint8_t *to, size_t width, const std::string &text)
{
    std::memset(to, ' ', width);
    std::memcpy(to, text.data(), std::min(width, text.size()));
}
}  // namespace

namespace {
// The leading newline keeps this apart from any slot name, since a line read with getline can't
// contain one.
constexpr const char *kNoSlotFile = "\n(no slot file)";
}  // namespace

// Touches no files. lastSlot starts as "no slot file", so a drive without one never sees a change
// of cartridge, and homeFolder keeps the configured folder because config.folder follows the slot.
SimTapeDrive::SimTapeDrive(const TapeConfig &c) : config(c), homeFolder(c.folder), lastSlot(kNoSlotFile)
{
    config.partitions = std::clamp(config.partitions, 1, 2);
    config.capacityBlocks = std::max<uint64_t>(config.capacityBlocks, 1);
    parts.resize(size_t(config.partitions));
    for (Part &p : parts)
        p.capacity = config.capacityBlocks;
}

std::string SimTapeDrive::PartitionPath(int p) const { return config.folder + "/part" + std::to_string(p) + ".raw"; }
std::string SimTapeDrive::IndexPath(int p) const { return config.folder + "/part" + std::to_string(p) + ".idx"; }

// Gives the first line of the slot file without surrounding blanks: "  TAPE1 \r" becomes "TAPE1".
// An empty result means an empty slot, which differs from a slot file that is unset or can't be
// opened.
std::string SimTapeDrive::ReadSlot() const
{
    if (config.slotFile.empty())
        return kNoSlotFile;
    std::ifstream in(config.slotFile);
    if (!in)
        return kNoSlotFile;
    std::string line;
    std::getline(in, line);
    const size_t end = line.find_last_not_of(" \t\r");
    line.erase(end == std::string::npos ? 0 : end + 1);
    // On an empty line the search gives npos; min turns that into a length erase can take.
    line.erase(0, std::min(line.size(), line.find_first_not_of(" \t")));
    return line;
}

// Has three outcomes: true with a path, true with an empty path for a slot without a cartridge,
// and false for a refused name.
bool SimTapeDrive::SlotFolder(const std::string &slot, std::string *folder) const
{
    if (slot == kNoSlotFile) {
        *folder = homeFolder;
        return true;
    }
    if (slot.empty()) {
        folder->clear();
        return true;
    }
    // A cartridge is one folder directly under config.cartridges, so names that would lead
    // elsewhere are refused.
    if (slot.find('/') != std::string::npos || slot == "." || slot == "..") {
        if (config.log)
            config.log("tape slot " + config.slotFile + ": cartridge '" + slot +
                       "' is not a name in the devices folder: refused");
        return false;
    }
    *folder = config.cartridges + "/" + slot;
    return true;
}

// Called with the lock held. True means that a new cartridge went in and the reply already holds
// the unit attention; false lets Execute carry on with the command, also when the slot was just
// emptied.
bool SimTapeDrive::PollSlot(Reply &reply)
{
    const std::string slot = ReadSlot();
    if (slot == lastSlot)
        return false;
    // Noted before the name is checked, so a refused name is logged once and not at each poll; the
    // cartridge in the drive then stays.
    lastSlot = slot;
    std::string folder;
    if (!SlotFolder(slot, &folder))
        return false;
    if (folder.empty()) {
        loaded = false;
        return false;
    }
    ::mkdir(folder.c_str(), 0755);
    // The result of mkdir isn't looked at because the folder usually exists; stat decides whether
    // it can be used.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (config.log)
            config.log("tape slot " + config.slotFile + ": can't make the cartridge " + folder);
        loaded = false;
        return false;
    }
    // The folder must be set before LoadParts, which builds its file paths from it.
    config.folder = folder;
    LoadParts();
    loaded = true;
    // Sense key 6 with ASC 28 is the unit attention for a medium that may have changed.
    reply.Check(0x06, 0x28, 0x00);
    return true;
}

// Gives false only if the cartridge folder can't be used; an empty slot is a valid drive with
// nothing in it. The first lock ends with its block, as taking it again below while still held
// would deadlock.
bool SimTapeDrive::Load()
{
    {
        // The slot file names the cartridge a drive with a changer holds;
        // an empty line: none.
        std::lock_guard<std::mutex> g(lock);
        const std::string slot = ReadSlot();
        std::string folder;
        if (slot != lastSlot && SlotFolder(slot, &folder)) {
            lastSlot = slot;
            loaded = !folder.empty();
            if (!loaded)
                return true;
            config.folder = folder;
        }
    }
    ::mkdir(config.folder.c_str(), 0755);
    struct stat st {};
    if (::stat(config.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard<std::mutex> g(lock);
    LoadParts();
    return true;
}

// Rebuilds parts from the raw and index files and puts the tape at the start of partition 0. The
// lock must be held. The raw file's size has the last word: index entries that don't fit it are
// dropped.
void SimTapeDrive::LoadParts()
{
    struct stat st {};
    // The first index names the partitions of a cartridge the host
    // partitioned; otherwise the drive's default holds.
    int count = config.partitions;
    hostPartitioned = false;
    std::vector<Part> loadedParts;
    // The "partitions" line in the first index can change count while the loop runs, and so
    // decides whether a second partition is read.
    for (int p = 0; p < count; ++p) {
        Part part;
        part.capacity = config.capacityBlocks;
        uint64_t rawBlocks = 0;
        if (::stat(PartitionPath(p).c_str(), &st) == 0 && st.st_size > 0)
            rawBlocks = (uint64_t(st.st_size) + kBlockSize - 1) / kBlockSize;  // a short last block counts
        // The index is the drive's own file; a line it does not know, a
        // count out of range or a mark past the data is left out.
        std::ifstream in(IndexPath(p));
        std::string line;
        uint64_t eod = 0;
        bool haveEod = false;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string what;
            uint64_t at = 0;
            if (!(words >> what >> at))
                continue;
            // Only rising marks are taken, since the lookups search the list as a sorted one.
            if (what == "filemark" && (part.filemarks.empty() || at > part.filemarks.back()))
                part.filemarks.push_back(at);
            else if (what == "eod")
                eod = at, haveEod = true;
            else if (what == "capacity" && at >= 1 && at <= config.capacityBlocks)
                part.capacity = at, hostPartitioned = true;
            else if (what == "partitions" && p == 0 && at >= 1 && at <= 2)
                count = int(at), hostPartitioned = true;
        }
        // A mark stands after the data blocks before it: one past the
        // data of the file is left out (with the ones after it).
        size_t kept = 0;
        // The mark at index k can stand no further than rawBlocks + k. With 3 blocks, marks 3 and
        // 4 fit (3 <= 3, 4 <= 4), but a third at 6 doesn't, as 6 > 5.
        while (kept < part.filemarks.size() && part.filemarks[kept] <= rawBlocks + kept)
            ++kept;
        part.filemarks.resize(kept);
        uint64_t objects = rawBlocks + part.filemarks.size();
        // An end of data beyond the blocks and marks found falls back to their sum: 3 blocks and 2
        // marks give 5.
        part.eod = haveEod && eod <= objects ? eod : objects;
        // A mark has to lie before the end of data: with eod 4, a mark at 4 goes and one at 3
        // stays.
        while (!part.filemarks.empty() && part.filemarks.back() >= part.eod)
            part.filemarks.pop_back();
        loadedParts.push_back(part);
    }
    parts = loadedParts;
    partition = 0;
    position = 0;
}

// Rewrites the whole index in the form LoadParts reads. The partition count goes only into the
// first index, the only place where it is looked for.
bool SimTapeDrive::SaveIndex(int p) const
{
    std::ofstream out(IndexPath(p), std::ios::trunc);
    if (hostPartitioned) {
        if (p == 0)
            out << "partitions " << parts.size() << "\n";
        out << "capacity " << parts[size_t(p)].capacity << "\n";
    }
    for (uint64_t f : parts[size_t(p)].filemarks)
        out << "filemark " << f << "\n";
    out << "eod " << parts[size_t(p)].eod << "\n";
    return bool(out);
}

// Looks in the current partition only, and relies on its marks being sorted.
bool SimTapeDrive::IsFilemark(uint64_t logical) const
{
    const auto &f = parts[size_t(partition)].filemarks;
    return std::binary_search(f.begin(), f.end(), logical);
}

// Counts the marks strictly before the position; a mark at the position itself isn't included.
// With marks at 3 and 5, position 6 has two before it, so its block is raw block 6 - 2 = 4.
uint64_t SimTapeDrive::FilemarksBefore(uint64_t logical) const
{
    const auto &f = parts[size_t(partition)].filemarks;
    return uint64_t(std::lower_bound(f.begin(), f.end(), logical) - f.begin());
}

// Cuts the current partition at the position, because writing on a tape loses what follows. It
// changes parts and the raw file but not the index, so the caller has to call SaveIndex
// afterwards.
void SimTapeDrive::Truncate()
{
    Part &part = parts[size_t(partition)];
    part.eod = std::min(part.eod, position);
    part.filemarks.erase(std::lower_bound(part.filemarks.begin(), part.filemarks.end(), position),
                         part.filemarks.end());
    int fd = ::open(PartitionPath(partition).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // Marks take no room in the raw file, so the new length counts data blocks only.
        if (::ftruncate(fd, off_t((position - FilemarksBefore(position)) * kBlockSize)) != 0) {
            // The next write reports what the host file refuses.
        }
        ::close(fd);
    }
}

int32_t SimTapeDrive::Control(uint32_t command, void *argument, size_t size)
{
    // Logged before the checks, so refused controls are recorded too.
    LogControl(command, argument, size);
    if (command == platform::kGetGeometry) {
        if (!argument || size < sizeof(platform::RawGeometry))
            return B_BAD_VALUE;
        auto *g = static_cast<platform::RawGeometry *>(argument);
        *g = {};
        g->bytesPerSector = kBlockSize;
        g->deviceType = 1;
        g->removable = 1;
        return B_OK;
    }
    if (command == platform::kGetMediaStatus) {
        if (!argument || size < sizeof(int32_t))
            return B_BAD_VALUE;
        std::lock_guard<std::mutex> g(lock);
        *static_cast<int32_t *>(argument) = loaded ? B_OK : B_DEV_NO_MEDIA;
        return B_OK;
    }
    if (command != platform::kRawScsiCommand)
        return B_DEV_INVALID_IOCTL;
    if (!argument || size != sizeof(platform::RawScsiRequest))
        return B_BAD_VALUE;
    auto &request = *static_cast<platform::RawScsiRequest *>(argument);
    // A data length without a buffer is refused here; WriteBlocks relies on that and doesn't test
    // the pointer itself.
    if (request.length == 0 || request.length > 16 || (request.dataLength && !request.data))
        return B_BAD_VALUE;
    // Execute takes the lock itself, so it must not be held here.
    Execute(request);
    return B_OK;
}

// Uses up one count of the first fault in injection order that matches. The fault is copied out
// before the entry may be erased.
bool SimTapeDrive::TakeFault(uint8_t opcode, ScsiFault *fault)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        bool matches = it->opcode >= 0 ? it->opcode == opcode : opcode != 0x03;
        if (!matches)
            continue;
        *fault = *it;
        if (--it->count <= 0)
            faults.erase(it);
        return true;
    }
    return false;
}

// A drive without its cartridge, loading or not ready answers the medium
// commands with NOT READY; INQUIRY and REQUEST SENSE always answer.
bool SimTapeDrive::Unready(uint8_t opcode, Reply &reply)
{
    if (opcode == 0x03 || opcode == 0x12)
        return false;
    // A missing cartridge comes before the loading state, so it reads as "medium not present"
    // whatever the state is.
    if (!loaded) {
        reply.Check(0x02, 0x3A, 0x00);
        return true;
    }
    if (state != TapeState::Loading && state != TapeState::NotReady)
        return false;
    // ASCQ 1 says that the drive is becoming ready, 0 gives no cause.
    reply.Check(0x02, 0x04, state == TapeState::Loading ? 0x01 : 0x00);
    // Only TEST UNIT READY counts down, and the poll that reaches zero still answers NOT READY:
    // with 2 polls, the third is the first to succeed. A count of zero or less never runs out.
    if (opcode == 0x00 && statePolls > 0 && --statePolls == 0)
        state = TapeState::Ready;
    return true;
}

// Runs one command from start to end under the lock. The first branch that applies gives the
// answer, so a command stopped by one of them never reaches the tape.
void SimTapeDrive::Execute(platform::RawScsiRequest &request)
{
    std::lock_guard<std::mutex> g(lock);
    const uint8_t *cdb = request.command;
    // Recorded before anything can stop it, so commands answered with busy or a fault show up as
    // well. Beyond kMaxRequests the oldest record is dropped.
    commands.push_back({std::vector<uint8_t>(cdb, cdb + request.length), request.timeoutUs});
    if (commands.size() > RequestLog::kMaxRequests)
        commands.erase(commands.begin());
    Reply reply;
    ScsiFault fault;
    // Busy spares only INQUIRY, and each command it turns away counts as a poll, unlike in
    // Unready.
    if (state == TapeState::Busy && cdb[0] != 0x12) {
        reply.status = tape::kBusy;
        if (statePolls > 0 && --statePolls == 0)
            state = TapeState::Ready;
    } else if (cdb[0] == 0x00 && PollSlot(reply)) {
        // The changer put a new cartridge in.
    } else if (TakeFault(cdb[0], &fault)) {
        if (fault.kind == ScsiFault::Busy) {
            reply.status = tape::kBusy;
        } else if (fault.kind == ScsiFault::EmptySense) {
            reply.Check(fault.key, fault.asc, fault.ascq);
            // The real sense is kept for REQUEST SENSE while the command itself returns zeros.
            pendingSense = reply.sense;
            reply.sense.assign(tape::kSenseSize, 0);
        } else {
            reply.Check(fault.key, fault.asc, fault.ascq);
        }
    } else if (!Unready(cdb[0], reply)) {
        switch (cdb[0]) {
        case 0x00: break;                // TEST UNIT READY
        case 0x01: position = 0; break;  // REWIND
        case 0x03: RequestSense(reply); break;
        case 0x08: ReadBlocks(cdb, request, reply); break;
        case 0x0A: WriteBlocks(cdb, request, reply); break;
        case 0x10: WriteFilemarks(tape::Be24(cdb + 2), reply); break;
        case 0x11: Space(cdb, reply); break;
        case 0x12: Inquiry(cdb, reply); break;
        case 0x15: ModeSelect(cdb, false, request, reply); break;
        case 0x19:  // ERASE from here to the end
            Truncate();
            // Truncate leaves the index as it was, so it is saved here.
            SaveIndex(partition);
            break;
        case 0x1A: ModeSense(cdb, false, reply); break;
        case 0x1B: LoadUnload(cdb, reply); break;
        case 0x1E: removalPrevented = (cdb[4] & 0x01) != 0; break;  // PREVENT ALLOW MEDIUM REMOVAL
        case 0x2B: Locate(cdb, reply); break;
        case 0x34: ReadPosition(reply); break;
        case 0x4D: LogSense(cdb, reply); break;
        case 0x55: ModeSelect(cdb, true, request, reply); break;
        case 0x5A: ModeSense(cdb, true, reply); break;
        default: reply.Check(0x05, 0x20, 0x00); break;  // invalid command operation code
        }
    }
    request.scsiStatus = reply.status;
    request.transportStatus = 0;
    // The buffer is cleared first, so a sense shorter than the buffer leaves no old bytes behind
    // it.
    if (request.sense && request.senseLength) {
        std::memset(request.sense, 0, request.senseLength);
        if (!reply.sense.empty())
            std::memcpy(request.sense, reply.sense.data(), std::min(request.senseLength, reply.sense.size()));
    }
    // Byte 2 holds the key and the flags, byte 12 the ASC. The zeroed sense of an EmptySense fault
    // fails this test, which keeps it from overwriting the sense stored above.
    if (reply.status == tape::kCheckCondition && !reply.sense.empty() && (reply.sense[2] || reply.sense[12]))
        pendingSense = reply.sense;
    // Data goes back even with a check condition, so a read stopped by a mark still delivers the
    // blocks before it.
    if (request.direction == platform::RawScsiRequest::DataIn && request.data && !reply.dataIn.empty())
        std::memcpy(request.data, reply.dataIn.data(), std::min(request.dataLength, reply.dataIn.size()));
}

// Hands out the stored sense once; with none stored, the answer is a fixed-format block with no
// error.
void SimTapeDrive::RequestSense(Reply &reply)
{
    std::vector<uint8_t> s = pendingSense;
    pendingSense.clear();
    if (s.empty()) {
        s.assign(tape::kSenseSize, 0);
        s[0] = 0x70;
    }
    // Grown before the writes below, which reach past the shorter sense of a command.
    s.resize(tape::kRequestSenseSize, 0);
    s[7] = uint8_t(tape::kRequestSenseSize - 8);
    // Capped at 0x7FFFFF to fit the three-byte field, and 0 without a cartridge, as this command
    // also runs on an empty drive.
    uint64_t left = loaded ? std::min<uint64_t>(KilobytesLeft(partition), 0x7FFFFF) : 0;
    tape::PutBe24(&s[23], uint32_t(left));
    reply.dataIn = s;
}

// Reads block by block until something stops it, and reports the number not read. A read of 8 from
// position 2 with a mark at 5 returns blocks 2, 3 and 4, reports 8 - 3 = 5 and leaves the tape
// after the mark, at 6.
void SimTapeDrive::ReadBlocks(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply)
{
    if (!(cdb[1] & 0x01)) {
        reply.Invalid();  // variable blocks are not kept
        return;
    }
    uint32_t count = tape::Be24(cdb + 2);
    uint32_t room = uint32_t(std::min<size_t>(request.dataLength / kBlockSize, count));
    int fd = ::open(PartitionPath(partition).c_str(), O_RDONLY | O_CLOEXEC);
    const Part &part = parts[size_t(partition)];
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t raw = position - FilemarksBefore(position);
        if (raw >= part.capacity) {
            reply.EndOfMedium(count - i);  // the physical end of the partition
            break;
        }
        if (position >= part.eod) {
            reply.Blank(count - i);
            break;
        }
        if (IsFilemark(position)) {
            ++position;
            reply.Filemark(count - i);
            break;
        }
        // Tested after the marks and the end of data, so a buffer too small for the full count
        // matters only if that many blocks are really there.
        if (i >= room) {
            reply.Invalid();  // the initiator's buffer is too small
            break;
        }
        uint8_t block[kBlockSize] = {};
        ssize_t n = fd < 0 ? -1 : ::pread(fd, block, kBlockSize, off_t(raw * kBlockSize));
        if (n > 0 && n < ssize_t(kBlockSize)) {
            // A short block: its bytes are moved, the tape stands after it
            // and the information field counts the blocks not read.
            reply.dataIn.insert(reply.dataIn.end(), block, block + n);
            ++position;
            reply.BadLength(count - i);
            break;
        }
        // The position isn't advanced, so the tape still stands before the block that failed.
        if (n != ssize_t(kBlockSize)) {
            reply.Check(0x03, 0x11, 0x00, 0, count - i);  // unrecovered read error
            break;
        }
        reply.dataIn.insert(reply.dataIn.end(), block, block + kBlockSize);
        ++position;
    }
    if (fd >= 0)
        ::close(fd);
}

// Writes from the position on and drops what was recorded after it. With room for 2 of 4 blocks,
// both are kept and the overflow reports 2 left.
void SimTapeDrive::WriteBlocks(const uint8_t *cdb, const platform::RawScsiRequest &request, Reply &reply)
{
    uint32_t count = tape::Be24(cdb + 2);
    // Checked before Truncate, so a refused write leaves the tape as it was.
    if (!(cdb[1] & 0x01) || request.direction != platform::RawScsiRequest::DataOut ||
        request.dataLength < size_t(count) * kBlockSize) {
        reply.Invalid();
        return;
    }
    Truncate();
    int fd = ::open(PartitionPath(partition).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    Part &part = parts[size_t(partition)];
    const auto *data = static_cast<const uint8_t *>(request.data);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t raw = position - FilemarksBefore(position);
        if (raw >= part.capacity) {
            reply.Check(0x0D, 0x00, 0x02, tape::kEomBit, count - i);  // volume overflow
            break;
        }
        if (fd < 0 ||
            ::pwrite(fd, data + size_t(i) * kBlockSize, kBlockSize, off_t(raw * kBlockSize)) != ssize_t(kBlockSize)) {
            reply.Check(0x03, 0x0C, 0x00, 0, count - i);  // write error
            break;
        }
        // Moved on after each block, so a failure halfway leaves the end of data behind the last
        // block written.
        part.eod = ++position;
    }
    if (fd >= 0)
        ::close(fd);
    // Saved after a failure too, since the blocks before it are on the tape.
    SaveIndex(partition);
}

// Marks live only in the index. From position 4, two marks go to 4 and 5 and the end of data
// becomes 6; Truncate has removed the marks from 4 on, so the list stays sorted.
void SimTapeDrive::WriteFilemarks(uint32_t count, Reply &)
{
    Truncate();
    Part &part = parts[size_t(partition)];
    for (uint32_t i = 0; i < count; ++i)
        part.filemarks.push_back(position++);
    part.eod = position;
    SaveIndex(partition);
}

// Moves over blocks (code 0) or filemarks (code 1), backwards for a negative count, or to the end
// of data (code 3). With marks at 3 and 5, one mark forward from 0 ends at 4; one block back from
// there meets the mark at 3 and stops before it, with 1 left.
void SimTapeDrive::Space(const uint8_t *cdb, Reply &reply)
{
    int code = cdb[1] & 0x07;
    int32_t count = tape::Signed24(cdb + 2);
    const Part &part = parts[size_t(partition)];
    if (code == 3) {
        position = part.eod;
        return;
    }
    if (code != 0 && code != 1) {
        reply.Invalid();
        return;
    }
    bool marks = code == 1;
    int32_t left = count < 0 ? -count : count;
    while (left > 0) {
        if (count > 0) {
            if (position >= part.eod) {
                reply.Blank(left);
                return;
            }
            bool mark = IsFilemark(position++);
            // Spacing over blocks ends at a mark, with the tape already past it; spacing over
            // marks passes blocks without counting them.
            if (mark && !marks) {
                reply.Filemark(left);
                return;
            }
            if (mark == marks)
                --left;
        } else {
            if (position == 0) {
                reply.Check(0x00, 0x00, 0x04, tape::kEomBit, left);  // beginning of partition
                return;
            }
            bool mark = IsFilemark(--position);
            if (mark && !marks) {
                reply.Filemark(left);
                return;
            }
            if (mark == marks)
                --left;
        }
    }
}

void SimTapeDrive::Locate(const uint8_t *cdb, Reply &reply)
{
    if (cdb[1] & 0x02) {
        if (cdb[8] >= parts.size()) {
            reply.Check(0x05, 0x26, 0x00);
            return;
        }
        // The partition changes before the block is checked, so a locate past the data still ends
        // in the new partition.
        partition = cdb[8];
    }
    uint64_t block = tape::Be32(cdb + 3);
    const Part &part = parts[size_t(partition)];
    // Block 0 is let through, so the start of an empty partition can be located.
    if (block >= part.eod && block > 0) {
        // The drive stops at the end of the recorded data and says so.
        position = part.eod;
        reply.Blank(-1);
        return;
    }
    position = block;
}

// Unready answers first on an empty drive, so a load here only rewinds a cartridge that is already
// in.
void SimTapeDrive::LoadUnload(const uint8_t *cdb, Reply &reply)
{
    if (cdb[4] & 0x01) {  // load: the tape stands at the start of the first partition
        partition = 0;
        position = 0;
        return;
    }
    // Checked before anything moves, so a refused unload keeps both cartridge and position.
    if (removalPrevented) {
        reply.Check(0x05, 0x53, 0x02);  // medium removal prevented
        return;
    }
    partition = 0;
    position = 0;
    loaded = false;
}

void SimTapeDrive::ReadPosition(Reply &reply)
{
    const Part &part = parts[size_t(partition)];
    reply.dataIn.assign(20, 0);
    // Bit 7 marks the beginning of the partition, bit 6 its end, which is measured in data blocks
    // without the marks.
    reply.dataIn[0] =
        uint8_t((position == 0 ? 0x80 : 0) | (position - FilemarksBefore(position) >= part.capacity ? 0x40 : 0));
    reply.dataIn[1] = uint8_t(partition);
    // Both block fields hold the same position because no blocks wait in a buffer.
    tape::PutBe32(&reply.dataIn[4], uint32_t(position));
    tape::PutBe32(&reply.dataIn[8], uint32_t(position));
}

void SimTapeDrive::Inquiry(const uint8_t *cdb, Reply &reply)
{
    if (cdb[1] & 0x01) {
        if (cdb[2] == 0x00) {
            // The list of supported pages: two bytes long, pages 00 and 80.
            reply.dataIn = {0x01, 0x00, 0x00, 0x02, 0x00, 0x80};
        } else if (cdb[2] == 0x80) {
            reply.dataIn.assign(4 + config.serial.size(), 0);
            reply.dataIn[0] = 0x01;
            reply.dataIn[1] = 0x80;
            reply.dataIn[3] = uint8_t(config.serial.size());
            std::memcpy(&reply.dataIn[4], config.serial.data(), config.serial.size());
        } else {
            reply.Invalid();
        }
        return;
    }
    reply.dataIn.assign(36, 0);
    reply.dataIn[0] = 0x01;  // sequential access
    reply.dataIn[1] = 0x80;  // removable
    reply.dataIn[2] = 0x02;
    reply.dataIn[3] = 0x02;
    // The length of what follows byte 4: 36 - 5 = 31.
    reply.dataIn[4] = 31;
    PutText(&reply.dataIn[8], 8, config.vendor);
    PutText(&reply.dataIn[16], 16, config.product);
    PutText(&reply.dataIn[32], 4, config.revision);
}

// ------------------------------------------------------------ test side

void SimTapeDrive::SetLoaded(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    loaded = on;
    if (on)
        partition = 0, position = 0;
}

bool SimTapeDrive::Loaded() const
{
    std::lock_guard<std::mutex> g(lock);
    return loaded;
}

void SimTapeDrive::SetState(TapeState s, int polls)
{
    std::lock_guard<std::mutex> g(lock);
    state = s;
    // Ready sets the count to -1, so no old countdown is left to change the state.
    statePolls = s == TapeState::Ready ? -1 : polls;
    // Loading implies a cartridge; without this, Unready would answer that no medium is present.
    if (s == TapeState::Loading)
        loaded = true;
}

void SimTapeDrive::InjectFault(const ScsiFault &fault)
{
    std::lock_guard<std::mutex> g(lock);
    faults.push_back(fault);
}

void SimTapeDrive::ClearFaults()
{
    std::lock_guard<std::mutex> g(lock);
    faults.clear();
}

// A partition that doesn't exist is ignored; the position is taken as given and not held to the
// end of data.
void SimTapeDrive::Wind(int p, uint64_t at)
{
    std::lock_guard<std::mutex> g(lock);
    if (p >= 0 && size_t(p) < parts.size())
        partition = p, position = at;
}

uint64_t SimTapeDrive::Position() const
{
    std::lock_guard<std::mutex> g(lock);
    return position;
}

bool SimTapeDrive::Compression() const
{
    std::lock_guard<std::mutex> g(lock);
    return compression;
}

int SimTapeDrive::Partition() const
{
    std::lock_guard<std::mutex> g(lock);
    return partition;
}

int SimTapeDrive::Partitions() const
{
    std::lock_guard<std::mutex> g(lock);
    return int(parts.size());
}

// A partition that doesn't exist gives 0 here and in EndOfData, and an empty list in Filemarks.
uint64_t SimTapeDrive::Capacity(int p) const
{
    std::lock_guard<std::mutex> g(lock);
    return p >= 0 && size_t(p) < parts.size() ? parts[size_t(p)].capacity : 0;
}

uint64_t SimTapeDrive::EndOfData(int p) const
{
    std::lock_guard<std::mutex> g(lock);
    return p >= 0 && size_t(p) < parts.size() ? parts[size_t(p)].eod : 0;
}

std::vector<uint64_t> SimTapeDrive::Filemarks(int p) const
{
    std::lock_guard<std::mutex> g(lock);
    return p >= 0 && size_t(p) < parts.size() ? parts[size_t(p)].filemarks : std::vector<uint64_t>{};
}

bool SimTapeDrive::RemovalPrevented() const
{
    std::lock_guard<std::mutex> g(lock);
    return removalPrevented;
}

std::vector<std::vector<uint8_t>> SimTapeDrive::Commands() const
{
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::vector<uint8_t>> cdbs;
    for (const TapeCommandRecord &c : commands)
        cdbs.push_back(c.cdb);
    return cdbs;
}

// Returns a copy made under the lock, so later commands don't change what the test holds.
std::vector<TapeCommandRecord> SimTapeDrive::Records() const
{
    std::lock_guard<std::mutex> g(lock);
    return commands;
}

void SimTapeDrive::ClearCommands()
{
    std::lock_guard<std::mutex> g(lock);
    commands.clear();
}

}  // namespace sim
