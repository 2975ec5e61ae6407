// DiskImageDevice, the SCSI target: the raw command request, the geometry
// request and the test controls.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Status.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"

namespace sim {

namespace {
constexpr uint8_t kGood = 0, kCheckCondition = 2, kBusy = 8;

uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Fixed-format sense data of 18 bytes.
std::vector<uint8_t> Sense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    std::vector<uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = key & 0x0F;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// A field of fixed width, blank-padded (left-aligned or right-aligned).
void PutText(uint8_t *to, size_t width, const std::string &text, bool right = false)
{
    std::memset(to, ' ', width);
    size_t n = std::min(width, text.size());
    std::memcpy(to + (right ? width - n : 0), text.data(), n);
}
}  // namespace

struct DiskImageDevice::Reply {
    uint8_t status = kGood;
    std::vector<uint8_t> sense;
    std::vector<uint8_t> dataIn;  // bytes for the initiator (cut to its buffer)
};

int32_t DiskImageDevice::Control(uint32_t command, void *argument, size_t size)
{
    LogControl(command, argument, size);
    if (command == platform::kGetGeometry) {
        if (!argument || size < sizeof(platform::RawGeometry))
            return B_BAD_VALUE;
        auto *g = static_cast<platform::RawGeometry *>(argument);
        std::lock_guard<std::mutex> guard(lock);
        *g = {};
        g->bytesPerSector = uint32_t(config.sectorSize);
        g->sectorsPerTrack = 1;
        g->headCount = 1;
        g->cylinderCount = uint32_t(std::min<uint64_t>(config.sizeBytes / uint32_t(config.sectorSize), UINT32_MAX));
        if (IsOptical() && unitState == UnitState::Ready && !disc.formatted)
            g->bytesPerSector = 0;  // an unformatted disc has no blocks yet
        g->deviceType = uint8_t(config.type);
        g->removable = config.removable ? 1 : 0;
        g->readOnly = config.writeProtected ? 1 : 0;
        return B_OK;
    }
    switch (command) {
    case platform::kGetBiosGeometry: {
        if (!argument || size < sizeof(platform::RawBiosGeometry))
            return B_BAD_VALUE;
        auto *b = static_cast<platform::RawBiosGeometry *>(argument);
        std::lock_guard<std::mutex> guard(lock);
        uint64_t blocks = config.sizeBytes / uint32_t(config.sectorSize);
        b->heads = 255;
        b->sectorsPerTrack = 63;
        b->cylinders = uint32_t(std::min<uint64_t>(blocks / (255 * 63), 1023));
        b->bytesPerSector = uint32_t(config.sectorSize);
        return B_OK;
    }
    case platform::kGetBiosDriveId:
        if (!argument || size < 1)
            return B_BAD_VALUE;
        *static_cast<uint8_t *>(argument) = uint8_t(0x80 + config.target);
        return B_OK;
    case platform::kGetMediaStatus: {
        if (!argument || size < sizeof(int32_t))
            return B_BAD_VALUE;
        std::lock_guard<std::mutex> guard(lock);
        PollDiscFile();
        *static_cast<int32_t *>(argument) = doorOpen                           ? platform::kMediaDoorOpen
                                            : unitState == UnitState::NoMedium ? B_DEV_NO_MEDIA
                                                                               : B_OK;
        return B_OK;
    }
    case platform::kLoadMedia: {
        std::lock_guard<std::mutex> guard(lock);
        doorOpen = false;
        unitState = UnitState::Ready;
        TrayMoved(false);
        return B_OK;
    }
    case platform::kEjectDevice: {
        std::lock_guard<std::mutex> guard(lock);
        if (!config.removable || removalPrevented)
            return B_DEV_NOT_READY;
        doorOpen = true;
        unitState = UnitState::NoMedium;
        TrayMoved(true);
        return B_OK;
    }
    case platform::kIdentifyDevice: {
        if (!argument || size < 512)
            return B_BAD_VALUE;
        auto *d = static_cast<uint8_t *>(argument);
        std::lock_guard<std::mutex> guard(lock);
        std::memset(d, 0, 512);
        d[1] = config.type == 0 ? 0x00 : 0x85;  // a packet device for anything but a disk
        PutText(d + 20, 20, config.serial, true);
        PutText(d + 46, 8, config.revision);
        PutText(d + 54, 8, config.vendor);
        PutText(d + 62, 32, config.product);
        return B_OK;
    }
    default: break;
    }
    if (command != platform::kRawScsiCommand)
        return B_DEV_INVALID_IOCTL;
    if (!argument || size != sizeof(platform::RawScsiRequest))
        return B_BAD_VALUE;
    auto &request = *static_cast<platform::RawScsiRequest *>(argument);
    if (request.length == 0 || request.length > 16 || (request.dataLength && !request.data))
        return B_BAD_VALUE;
    Execute(request);
    return B_OK;
}

void DiskImageDevice::Check(Reply &reply, uint8_t key, uint8_t asc, uint8_t ascq)
{
    reply.status = kCheckCondition;
    reply.sense = Sense(key, asc, ascq);
}

bool DiskImageDevice::TakeFault(uint8_t opcode, ScsiFault *fault)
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

// One command: logged, then either a planted fault or the command itself,
// then the reply handed back through the request.
void DiskImageDevice::Execute(platform::RawScsiRequest &request)
{
    std::lock_guard<std::mutex> g(lock);
    ScsiCommandRecord record;
    std::memcpy(record.cdb, request.command, 16);
    record.length = request.length;
    commands.push_back(record);

    const uint8_t *cdb = request.command;
    Reply reply;
    ScsiFault fault;
    PollDiscFile();
    if (TakeFault(cdb[0], &fault))
        ApplyFault(fault, reply);
    else if (!DiscSettling(cdb[0], reply))
        Dispatch(cdb, request, reply);
    if (reply.status == kGood && !reply.dataIn.empty())
        EmptyLength(cdb[0], reply);
    Deliver(reply, request);
}

void DiskImageDevice::ApplyFault(const ScsiFault &fault, Reply &reply)
{
    if (fault.kind == ScsiFault::Busy) {
        reply.status = kBusy;
    } else if (fault.kind == ScsiFault::EmptySense) {
        // Check condition with empty sense; the real sense waits for the
        // next REQUEST SENSE.
        reply.status = kCheckCondition;
        reply.sense.assign(18, 0);
        pendingSense = Sense(fault.key, fault.asc, fault.ascq);
    } else {
        Check(reply, fault.key, fault.asc, fault.ascq);
    }
}

// The command table: one case per operation code.
void DiskImageDevice::Dispatch(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply)
{
    switch (cdb[0]) {
    case 0x00: TestUnitReady(reply); break;
    case 0x03: RequestSense(reply); break;
    case 0x04: FormatUnit(cdb, request, reply); break;
    case 0x12: Inquiry(cdb, reply); break;
    case 0x1A: ModeSense(cdb, false, reply); break;
    case 0x5A: ModeSense(cdb, true, reply); break;
    case 0x15: ModeSelect(cdb, false, request, reply); break;
    case 0x55: ModeSelect(cdb, true, request, reply); break;
    case 0x1B: StartStopUnit(cdb); break;
    case 0x1E: removalPrevented = cdb[4] & 0x01; break;
    case 0x25: ReadCapacity(reply); break;
    case 0x9E:  // SERVICE ACTION IN (16): READ CAPACITY (16) alone
        if ((cdb[1] & 0x1F) == 0x10)
            ReadCapacity16(cdb, reply);
        else
            Check(reply, 0x05, 0x24, 0x00);  // invalid field in CDB
        break;
    case 0x28: ReadWrite(cdb, false, request, reply); break;
    case 0x2A:
    case 0x2E: ReadWrite(cdb, true, request, reply); break;  // WRITE, WRITE AND VERIFY: the image keeps what it took
    case 0x2F: Verify(cdb, reply); break;
    case 0x07: ReassignBlocks(request, reply); break;
    case 0x37: ReadDefectData(cdb, reply); break;
    case 0x23:
    case 0xAD:
    case 0xAC:
    case 0xB6:
        if (IsOptical())
            DispatchOptical(cdb, request, reply);
        else
            Check(reply, 0x05, 0x20, 0x00);
        break;
    case 0xF2:
    case 0xF3:
    case 0xF4:
    case 0xF5:
        // A disk array's mode commands: taken (the command log keeps
        // them), nothing else changes in the simulation.
        if (!config.diskArray)
            Check(reply, 0x05, 0x20, 0x00);
        break;
    default: Check(reply, 0x05, 0x20, 0x00); break;  // invalid command operation code
    }
}

void DiskImageDevice::DispatchOptical(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply)
{
    switch (cdb[0]) {
    case 0x23: ReadFormatCapacities(cdb, reply); break;
    case 0xAD: ReadDiscStructure(cdb, reply); break;
    case 0xAC: Performance(cdb, reply); break;
    case 0xB6: SetStreaming(request, reply); break;
    default: Check(reply, 0x05, 0x20, 0x00); break;
    }
}

// During a format the progress; else the sense kept from the last check
// condition (no sense when there is none), which is then cleared.
void DiskImageDevice::RequestSense(Reply &reply)
{
    if (unitState == UnitState::FormatInProgress) {
        FormatProgress(reply);
        return;
    }
    reply.dataIn = pendingSense.empty() ? Sense(0, 0, 0) : pendingSense;
    pendingSense.clear();
}

// With the IMMED bit of the parameter list's header the command ends at
// once and the format goes on, its progress in REQUEST SENSE; without it
// (or without a parameter list) the command ends with the medium formatted.
void DiskImageDevice::FormatUnit(const uint8_t *cdb, const platform::RawScsiRequest &request, Reply &reply)
{
    if (config.writeProtected) {
        Check(reply, 0x07, 0x27, 0x00);
        return;
    }
    const uint8_t *list = static_cast<const uint8_t *>(request.data);
    const bool immediate = (cdb[1] & 0x10) && request.direction == platform::RawScsiRequest::DataOut && list &&
                           request.dataLength >= 2 && (list[1] & 0x02);
    if (!immediate) {
        FormatDone();
        return;
    }
    formatProgress = 0;
    unitState = UnitState::FormatInProgress;
}

// START STOP UNIT: with the load/eject bit the start bit loads or ejects;
// without it a start readies a unit that is spun down.
void DiskImageDevice::StartStopUnit(const uint8_t *cdb)
{
    if (cdb[4] & 0x02)
        unitState = (cdb[4] & 0x01) ? UnitState::Ready : UnitState::NoMedium;
    else if ((cdb[4] & 0x01) && unitState == UnitState::NotReady)
        unitState = UnitState::Ready;
}

// READ CAPACITY (10): the last block and the block size.
void DiskImageDevice::ReadCapacity(Reply &reply)
{
    if (unitState != UnitState::Ready) {
        TestUnitReady(reply);
        return;
    }
    reply.dataIn.assign(8, 0);
    uint64_t blocks = config.sizeBytes / uint32_t(config.sectorSize);
    PutBe32(&reply.dataIn[0], blocks == 0 ? 0 : uint32_t(std::min<uint64_t>(blocks - 1, UINT32_MAX)));
    PutBe32(&reply.dataIn[4], uint32_t(config.sectorSize));
}

// READ CAPACITY (16): the last block in 64 bits and the block size, cut
// to the allocation length (bytes 10-13).
void DiskImageDevice::ReadCapacity16(const uint8_t *cdb, Reply &reply)
{
    if (unitState != UnitState::Ready) {
        TestUnitReady(reply);
        return;
    }
    reply.dataIn.assign(32, 0);
    const uint64_t blocks = config.sizeBytes / uint32_t(config.sectorSize);
    const uint64_t last = blocks == 0 ? 0 : blocks - 1;
    PutBe32(&reply.dataIn[0], uint32_t(last >> 32));
    PutBe32(&reply.dataIn[4], uint32_t(last));
    PutBe32(&reply.dataIn[8], uint32_t(config.sectorSize));
    const uint32_t allocation =
        uint32_t(cdb[10]) << 24 | uint32_t(cdb[11]) << 16 | uint32_t(cdb[12]) << 8 | uint32_t(cdb[13]);
    if (allocation < reply.dataIn.size())
        reply.dataIn.resize(allocation);
}

// READ FORMAT CAPACITIES: the current capacity descriptor alone, its type
// saying formatted (2), unformatted (1) or no medium (3); cut to the
// allocation length (bytes 7-8).
void DiskImageDevice::ReadFormatCapacities(const uint8_t *cdb, Reply &reply)
{
    const uint64_t blocks = config.sizeBytes / uint32_t(config.sectorSize);
    std::vector<uint8_t> d(12, 0);
    d[3] = 8;  // one descriptor
    PutBe32(&d[4], uint32_t(std::min<uint64_t>(blocks, UINT32_MAX)));
    d[8] = unitState == UnitState::NoMedium ? 3 : disc.formatted ? 2 : 1;
    d[9] = uint8_t(config.sectorSize >> 16);
    d[10] = uint8_t(config.sectorSize >> 8);
    d[11] = uint8_t(config.sectorSize);
    reply.dataIn = d;
    reply.dataIn.resize(std::min<size_t>(reply.dataIn.size(), Be16(&cdb[7])));
}

// Status, sense and data into the request; a check condition with real
// sense is kept for the next REQUEST SENSE.
void DiskImageDevice::Deliver(const Reply &reply, platform::RawScsiRequest &request)
{
    request.scsiStatus = reply.status;
    request.transportStatus = 0;
    if (request.sense && request.senseLength) {
        std::memset(request.sense, 0, request.senseLength);
        if (!reply.sense.empty())
            std::memcpy(request.sense, reply.sense.data(), std::min(request.senseLength, reply.sense.size()));
    }
    if (reply.status == kCheckCondition && !reply.sense.empty() && (reply.sense[2] || reply.sense[12]))
        pendingSense = reply.sense;
    if (request.direction == platform::RawScsiRequest::DataIn && request.data && !reply.dataIn.empty())
        std::memcpy(request.data, reply.dataIn.data(), std::min(request.dataLength, reply.dataIn.size()));
}

void DiskImageDevice::TestUnitReady(Reply &reply)
{
    switch (unitState) {
    case UnitState::Ready: break;
    case UnitState::NotReady: Check(reply, 0x02, 0x04, notReadyQualifier); break;
    case UnitState::FormatInProgress: Check(reply, 0x02, 0x04, 0x04); break;
    case UnitState::NoMedium: Check(reply, 0x02, 0x3A, 0x00); break;
    }
}

void DiskImageDevice::Inquiry(const uint8_t *cdb, Reply &reply)
{
    uint8_t type = uint8_t(config.type & 0x1F);
    if (!(cdb[1] & 0x01)) {
        if (cdb[2] != 0) {
            Check(reply, 0x05, 0x24, 0x00);
            return;
        }
        std::vector<uint8_t> d(36, 0);
        d[0] = type;
        d[1] = config.removable ? 0x80 : 0;
        d[2] = 5;
        d[3] = 2;
        d[4] = 31;
        d[7] = 0x12;  // synchronous transfers, command queuing
        PutText(&d[8], 8, config.vendor);
        PutText(&d[16], 16, config.product);
        PutText(&d[32], 4, config.revision);
        reply.dataIn = d;
    } else if (cdb[2] == 0x00) {
        reply.dataIn = {type, 0x00, 0x00, uint8_t(serialPage ? 2 : 1), 0x00};
        if (serialPage)
            reply.dataIn.push_back(0x80);
    } else if (cdb[2] == 0x80 && serialPage) {
        // The serial number, right-aligned in a 20-character field.
        std::vector<uint8_t> d(4 + 20, 0);
        d[0] = type;
        d[1] = 0x80;
        d[3] = 20;
        PutText(&d[4], 20, config.serial, true);
        reply.dataIn = d;
    } else {
        Check(reply, 0x05, 0x24, 0x00);
    }
    if (!reply.dataIn.empty())
        reply.dataIn.resize(std::min<size_t>(reply.dataIn.size(), Be16(&cdb[3]) ? Be16(&cdb[3]) : cdb[4]));
}

std::vector<uint8_t> DiskImageDevice::PageBytes(uint8_t code) const
{
    if (code == 0x3F) {
        std::vector<uint8_t> all;
        for (auto &[c, p] : pages)
            if (c != 0)
                all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    auto it = pages.find(code);
    return it == pages.end() ? std::vector<uint8_t>() : it->second;
}

void DiskImageDevice::ModeSense(const uint8_t *cdb, bool ten, Reply &reply)
{
    uint8_t code = cdb[2] & 0x3F;
    std::vector<uint8_t> page = PageBytes(code);
    // A CD/DVD drive answers every page request with at least the header,
    // which carries the disc's medium type.
    bool headerOnly = IsOptical() && (code == 0x3F || code == 0x00);
    if (page.empty() && !headerOnly) {
        Check(reply, 0x05, 0x24, 0x00);
        return;
    }
    uint8_t deviceSpecific = config.writeProtected ? 0x80 : 0;
    std::vector<uint8_t> d;
    size_t allocation;
    if (ten) {
        // 8-byte header, no block descriptors.
        d.assign(8, 0);
        d[2] = IsOptical() ? uint8_t(disc.mediumType) : 0;
        d[3] = deviceSpecific;
        d.insert(d.end(), page.begin(), page.end());
        d[0] = uint8_t((d.size() - 2) >> 8);
        d[1] = uint8_t(d.size() - 2);
        allocation = Be16(&cdb[7]);
    } else {
        // 4-byte header and one 8-byte block descriptor.
        d.assign(12, 0);
        d[1] = IsOptical() ? uint8_t(disc.mediumType) : 0;
        d[2] = deviceSpecific;
        d[3] = 8;
        uint64_t blocks = std::min<uint64_t>(config.sizeBytes / uint32_t(config.sectorSize), 0xFFFFFF);
        d[5] = uint8_t(blocks >> 16), d[6] = uint8_t(blocks >> 8), d[7] = uint8_t(blocks);
        d[9] = uint8_t(config.sectorSize >> 16), d[10] = uint8_t(uint32_t(config.sectorSize) >> 8),
        d[11] = uint8_t(uint32_t(config.sectorSize) & 0xFF);
        d.insert(d.end(), page.begin(), page.end());
        d[0] = uint8_t(std::min<size_t>(d.size() - 1, 255));
        allocation = cdb[4];
    }
    d.resize(std::min(d.size(), allocation));
    reply.dataIn = d;
}

void DiskImageDevice::ModeSelect(const uint8_t *cdb, bool ten, const platform::RawScsiRequest &request, Reply &reply)
{
    size_t length = ten ? Be16(&cdb[7]) : cdb[4];
    length = std::min(length, request.dataLength);
    const uint8_t *d = static_cast<const uint8_t *>(request.data);
    size_t header = ten ? 8 : 4;
    if (request.direction != platform::RawScsiRequest::DataOut || length < header || !d) {
        if (length != 0)
            Check(reply, 0x05, 0x1A, 0x00);  // parameter list length error
        return;
    }
    size_t descriptors = ten ? Be16(&d[6]) : d[3];
    size_t at = header + descriptors;
    bool save = cdb[1] & 0x01;
    while (at + 2 <= length) {
        uint8_t code = d[at] & 0x3F;
        size_t size = size_t(d[at + 1]) + 2;
        if (at + size > length) {
            Check(reply, 0x05, 0x26, 0x00);  // invalid field in parameter list
            return;
        }
        auto it = pages.find(code);
        if (it == pages.end()) {
            Check(reply, 0x05, 0x26, 0x00);
            return;
        }
        std::vector<uint8_t> &kept = it->second;
        for (size_t i = 2; i < size && i < kept.size(); ++i)
            kept[i] = d[at + i];
        saved[code] = save;
        at += size;
    }
}

void DiskImageDevice::ReadWrite(const uint8_t *cdb, bool write, platform::RawScsiRequest &request, Reply &reply)
{
    if (unitState != UnitState::Ready) {
        TestUnitReady(reply);
        return;
    }
    if (write && config.writeProtected) {
        Check(reply, 0x07, 0x27, 0x00);
        return;
    }
    if (!write && IsOptical() && disc.blank) {
        Check(reply, 0x08, 0x00, 0x00);  // blank check: nothing recorded there
        return;
    }
    uint64_t lba = Be32(&cdb[2]);
    uint64_t count = Be16(&cdb[7]);
    uint64_t blocks = config.sizeBytes / uint32_t(config.sectorSize);
    if (lba + count > blocks) {
        Check(reply, 0x05, 0x21, 0x00);  // logical block address out of range
        return;
    }
    if (!write && MediumError(lba, count, reply))
        return;
    size_t bytes = size_t(std::min<uint64_t>(count * uint32_t(config.sectorSize), request.dataLength));
    ssize_t n = write ? ::pwrite(fd, request.data, bytes, off_t(lba * uint32_t(config.sectorSize)))
                      : ::pread(fd, request.data, bytes, off_t(lba * uint32_t(config.sectorSize)));
    if (n < 0 || size_t(n) != bytes)
        Check(reply, write ? 0x03 : 0x03, write ? 0x0C : 0x11, 0x00);  // write error, unrecovered read error
}

void DiskImageDevice::ReadDiscStructure(const uint8_t *cdb, Reply &reply)
{
    if (unitState != UnitState::Ready) {
        TestUnitReady(reply);
        return;
    }
    uint8_t mediaType = cdb[1] & 0x0F, format = cdb[7];
    std::vector<uint8_t> d;
    if (mediaType == 0 && format == 0x00 && disc.dvdBookType >= 0) {
        // Physical format information: a 4-byte header and 2,048 bytes.
        d.assign(4 + 2048, 0);
        d[4] = uint8_t((disc.dvdBookType & 0x0F) << 4 | 0x01);
    } else if (mediaType == 0 && format == 0x09 && disc.dvdBookType == 1) {
        // DVD-RAM medium status: a 4-byte header and 4 bytes.
        d.assign(4 + 4, 0);
        d[4] = uint8_t((disc.outOfCartridge ? 0xC0 : 0) | (disc.writeProtection & 0x0E));
    } else if (format == 0xC0 &&
               ((mediaType == 0 && disc.dvdBookType >= 0) || (mediaType == 1 && !disc.bdDiscType.empty()))) {
        // Write protection status: a 4-byte header and 4 bytes.
        d.assign(4 + 4, 0);
        d[4] = uint8_t(disc.writeProtection & 0x0F);
    } else if (mediaType == 1 && format == 0x00 && !disc.bdDiscType.empty()) {
        // Disc information: a 4-byte header, then the disc information unit
        // whose disc type identifier stands at byte 12.
        d.assign(4 + 112, 0);
        d[4] = 'D', d[5] = 'I';
        std::memcpy(&d[12], disc.bdDiscType.data(), std::min<size_t>(3, disc.bdDiscType.size()));
    } else {
        Check(reply, 0x05, 0x30, 0x02);  // cannot read medium: incompatible format
        return;
    }
    d[0] = uint8_t((d.size() - 2) >> 8);
    d[1] = uint8_t(d.size() - 2);
    reply.dataIn = d;
    reply.dataIn.resize(std::min<size_t>(reply.dataIn.size(), Be16(&cdb[8])));
}

void DiskImageDevice::EmptyLength(uint8_t opcode, Reply &reply)
{
    auto it = emptyAnswers.find(opcode);
    if (it == emptyAnswers.end())
        return;
    std::vector<uint8_t> &d = reply.dataIn;
    if (opcode == 0x1A)
        d[0] = 0;  // MODE SENSE(6): one length byte
    else if ((opcode == 0x5A || opcode == 0xAD) && d.size() >= 2)
        d[0] = d[1] = 0;
    if (--it->second <= 0)
        emptyAnswers.erase(it);
}

void DiskImageDevice::AnswerEmpty(uint8_t opcode, int count)
{
    std::lock_guard<std::mutex> g(lock);
    if (count > 0)
        emptyAnswers[opcode] = count;
    else
        emptyAnswers.erase(opcode);
}

void DiskImageDevice::Performance(const uint8_t *cdb, Reply &reply)
{
    if (cdb[10] != 0x03) {
        Check(reply, 0x05, 0x24, 0x00);
        return;
    }
    // An 8-byte header and one write speed descriptor.
    std::vector<uint8_t> d(8 + 16, 0);
    PutBe32(&d[0], uint32_t(d.size() - 4));
    uint64_t blocks = config.sizeBytes / uint32_t(config.sectorSize);
    PutBe32(&d[8 + 4], uint32_t(std::min<uint64_t>(blocks ? blocks - 1 : 0, UINT32_MAX)));
    PutBe32(&d[8 + 8], maxWriteSpeed);
    PutBe32(&d[8 + 12], maxWriteSpeed);
    reply.dataIn = d;
}

void DiskImageDevice::SetStreaming(const platform::RawScsiRequest &request, Reply &reply)
{
    const uint8_t *d = static_cast<const uint8_t *>(request.data);
    if (request.direction != platform::RawScsiRequest::DataOut || !d || request.dataLength < 28) {
        Check(reply, 0x05, 0x1A, 0x00);
        return;
    }
    streamingWriteSpeed = Be32(&d[20]);
}

bool DiskImageDevice::MediumError(uint64_t lba, uint64_t count, Reply &reply)
{
    auto it = badBlocks.lower_bound(uint32_t(std::min<uint64_t>(lba, UINT32_MAX)));
    if (it == badBlocks.end() || it->first >= lba + count)
        return false;
    Check(reply, 0x03, 0x11, 0x00);  // unrecovered read error
    reply.sense[0] |= 0x80;          // the information field is valid
    PutBe32(&reply.sense[3], it->first);
    return true;
}

void DiskImageDevice::Verify(const uint8_t *cdb, Reply &reply)
{
    if (unitState != UnitState::Ready) {
        TestUnitReady(reply);
        return;
    }
    uint64_t lba = Be32(&cdb[2]);
    uint64_t count = Be16(&cdb[7]);
    if (lba + count > config.sizeBytes / uint32_t(config.sectorSize)) {
        Check(reply, 0x05, 0x21, 0x00);
        return;
    }
    MediumError(lba, count, reply);
}

void DiskImageDevice::ReassignBlocks(const platform::RawScsiRequest &request, Reply &reply)
{
    const uint8_t *d = static_cast<const uint8_t *>(request.data);
    if (request.direction != platform::RawScsiRequest::DataOut || !d || request.dataLength < 4) {
        Check(reply, 0x05, 0x1A, 0x00);
        return;
    }
    size_t length = std::min<size_t>(Be16(&d[2]), request.dataLength - 4);
    for (size_t at = 4; at + 4 <= length + 4; at += 4) {
        uint32_t lba = Be32(&d[at]);
        auto it = badBlocks.find(lba);
        if (it == badBlocks.end())
            continue;  // a good block is moved all the same; nothing to note
        if (!it->second) {
            Check(reply, 0x03, 0x32, 0x00);  // no defect spare location available
            reply.sense[0] |= 0x80;
            PutBe32(&reply.sense[3], lba);
            return;
        }
        badBlocks.erase(it);
        grownDefects.push_back(lba);
    }
}

void DiskImageDevice::ReadDefectData(const uint8_t *cdb, Reply &reply)
{
    bool primary = cdb[2] & 0x10, grown = cdb[2] & 0x08;
    if ((cdb[2] & 0x07) != 0) {
        Check(reply, 0x05, 0x24, 0x00);  // only the short block format is kept
        return;
    }
    std::vector<uint32_t> list;
    if (primary)
        list = primaryDefects;
    if (grown)
        list.insert(list.end(), grownDefects.begin(), grownDefects.end());
    size_t length = std::min<size_t>(list.size() * 4, 0xFFFC);
    std::vector<uint8_t> d(4 + length, 0);
    d[1] = uint8_t(cdb[2] & 0x1F);
    d[2] = uint8_t(length >> 8);
    d[3] = uint8_t(length);
    for (size_t i = 0; i < length / 4; ++i)
        PutBe32(&d[4 + 4 * i], list[i]);
    d.resize(std::min<size_t>(d.size(), Be16(&cdb[7])));
    reply.dataIn = d;
}

void DiskImageDevice::FormatProgress(Reply &reply)
{
    uint32_t value = std::min<uint32_t>(formatProgress, 0xFFFF);
    std::vector<uint8_t> s = Sense(0x02, 0x04, 0x04);  // format in progress
    s[0] |= 0x80;
    s[15] = 0x80;  // sense-key specific: progress indication
    s[16] = uint8_t(value >> 8);
    s[17] = uint8_t(value);
    reply.dataIn = s;
    formatProgress += formatStep;
    if (value == 0xFFFF)
        FormatDone();
}

// The format's end: the unit ready, a disc formatted (its word in the
// disc-state file loses ":unformatted").
void DiskImageDevice::FormatDone()
{
    unitState = UnitState::Ready;
    if (IsOptical() && !disc.formatted) {
        disc.formatted = true;
        DiscState now;
        std::string error;
        const std::string suffix = ":unformatted";
        if (!discFile.empty() && ReadDiscStateFile(discFile, &now, &error) && now.word.size() > suffix.size() &&
            now.word.compare(now.word.size() - suffix.size(), suffix.size(), suffix) == 0)
            WriteDiscWord(now.word.substr(0, now.word.size() - suffix.size()));
    }
}

void DiskImageDevice::SetFormatStep(uint32_t step)
{
    std::lock_guard<std::mutex> g(lock);
    formatStep = step ? step : 1;
}

void DiskImageDevice::InjectMediumError(uint32_t lba, bool reassignable)
{
    std::lock_guard<std::mutex> g(lock);
    badBlocks[lba] = reassignable;
}

void DiskImageDevice::SetPrimaryDefects(const std::vector<uint32_t> &lbas)
{
    std::lock_guard<std::mutex> g(lock);
    primaryDefects = lbas;
}

void DiskImageDevice::AddGrownDefect(uint32_t lba)
{
    std::lock_guard<std::mutex> g(lock);
    grownDefects.push_back(lba);
}

std::vector<uint32_t> DiskImageDevice::GrownDefects() const
{
    std::lock_guard<std::mutex> g(lock);
    return grownDefects;
}

void DiskImageDevice::SetDisc(const OpticalDisc &d)
{
    std::lock_guard<std::mutex> g(lock);
    disc = d;
}

OpticalDisc DiskImageDevice::Disc() const
{
    std::lock_guard<std::mutex> g(lock);
    return disc;
}

void DiskImageDevice::WatchDiscFile(const std::string &path, std::function<void(const std::string &)> log)
{
    std::lock_guard<std::mutex> g(lock);
    discFile = path;
    discLog = std::move(log);
    discFileStamp = {};
    PollDiscFile();
    discSettling = 0;  // the disc the unit starts with is ready
}

// The disc-state file follows the tray: "open" while it is out (the disc's
// word kept), the disc's word again once it is closed. The file's new stamp
// is taken so the poll does not read back what the drive itself wrote.
void DiskImageDevice::TrayMoved(bool opened)
{
    if (discFile.empty() || !IsOptical())
        return;
    std::string word;
    if (opened) {
        DiscState state;
        std::string error;
        if (ReadDiscStateFile(discFile, &state, &error) && state.tray == DiscState::Loaded)
            trayWord = state.word;
        word = "open";
    } else {
        if (trayWord.empty())
            return;
        word = trayWord;
        trayWord.clear();
    }
    WriteDiscWord(word);
}

// The disc-state file rewritten by the drive itself, its stamp kept so the
// next poll does not read it back as a new disc.
void DiskImageDevice::WriteDiscWord(const std::string &word)
{
    if (!WriteDiscStateFile(discFile, word)) {
        if (discLog)
            discLog(discFile + ": can't write the disc state");
        return;
    }
    struct stat st {};
    if (::stat(discFile.c_str(), &st) == 0) {
        discFileStamp.exists = true;
        discFileStamp.inode = st.st_ino;
        discFileStamp.size = uint64_t(st.st_size);
        discFileStamp.modified = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
        discFileStamp.changed = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
    }
}

void DiskImageDevice::PollDiscFile()
{
    if (discFile.empty() || !IsOptical())
        return;
    FileStamp now;
    struct stat st {};
    if (::stat(discFile.c_str(), &st) == 0) {
        now.exists = true;
        now.inode = st.st_ino;
        now.size = uint64_t(st.st_size);
        now.modified = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
        now.changed = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
    }
    if (now == discFileStamp)
        return;
    if (!now.exists) {  // a removed file leaves the disc as it is
        discFileStamp = now;
        return;
    }
    DiscState state;
    std::string error;
    if (!ReadDiscStateFile(discFile, &state, &error)) {
        discFileStamp = now;
        if (discLog)
            discLog(error);
        return;
    }
    if (state.tray != DiscState::Loaded && removalPrevented)
        return;  // the tray stays shut while the medium is locked; read again later
    discFileStamp = now;
    doorOpen = state.tray == DiscState::Open;
    if (state.tray == DiscState::Loaded) {
        disc = state.disc;
        unitState = UnitState::Ready;
        discSettling = 2;
    } else {
        disc = OpticalDisc{};
        unitState = UnitState::NoMedium;
        discSettling = 0;
    }
}

bool DiskImageDevice::DiscSettling(uint8_t opcode, Reply &reply)
{
    if (discSettling == 0 || opcode == 0x12 || opcode == 0x03)  // INQUIRY and REQUEST SENSE answer as ever
        return false;
    if (discSettling-- == 2)
        Check(reply, 0x02, 0x04, 0x01);  // becoming ready
    else
        Check(reply, 0x06, 0x28, 0x00);  // not ready to ready change, medium may have changed
    return true;
}

void DiskImageDevice::SetMaxWriteSpeed(uint32_t kbps)
{
    std::lock_guard<std::mutex> g(lock);
    maxWriteSpeed = kbps;
}

uint32_t DiskImageDevice::StreamingWriteSpeed() const
{
    std::lock_guard<std::mutex> g(lock);
    return streamingWriteSpeed;
}

void DiskImageDevice::InjectFault(const ScsiFault &fault)
{
    std::lock_guard<std::mutex> g(lock);
    faults.push_back(fault);
}

void DiskImageDevice::SetUnitState(UnitState state, uint8_t qualifier)
{
    std::lock_guard<std::mutex> g(lock);
    unitState = state;
    notReadyQualifier = qualifier;
}

UnitState DiskImageDevice::GetUnitState() const
{
    std::lock_guard<std::mutex> g(lock);
    return unitState;
}

void DiskImageDevice::SetWriteProtected(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    config.writeProtected = on;
}

void DiskImageDevice::SetSectorSize(uint32_t size)
{
    std::lock_guard<std::mutex> g(lock);
    config.sectorSize = size ? size : 512;
}

void DiskImageDevice::SetSerialPage(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    serialPage = on;
}

std::vector<ScsiCommandRecord> DiskImageDevice::Commands() const
{
    std::lock_guard<std::mutex> g(lock);
    return commands;
}

void DiskImageDevice::ClearCommands()
{
    std::lock_guard<std::mutex> g(lock);
    commands.clear();
}

std::vector<uint8_t> DiskImageDevice::ModePage(uint8_t code) const
{
    std::lock_guard<std::mutex> g(lock);
    auto it = pages.find(code);
    return it == pages.end() ? std::vector<uint8_t>() : it->second;
}

bool DiskImageDevice::PageSaved(uint8_t code) const
{
    std::lock_guard<std::mutex> g(lock);
    auto it = saved.find(code);
    return it != saved.end() && it->second;
}

bool DiskImageDevice::DoorOpen() const
{
    std::lock_guard<std::mutex> g(lock);
    return doorOpen;
}

bool DiskImageDevice::RemovalPrevented() const
{
    std::lock_guard<std::mutex> g(lock);
    return removalPrevented;
}

}  // namespace sim
