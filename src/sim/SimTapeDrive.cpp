#include "sim/SimTapeDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Status.h"

namespace sim {

namespace {
constexpr uint8_t kGood = 0, kCheckCondition = 2;
constexpr uint8_t kFilemarkBit = 0x80, kEomBit = 0x40;

uint32_t Be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }
void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
// A signed 24-bit count.
int32_t Signed24(const uint8_t *p)
{
    int32_t v = int32_t(Be24(p));
    return v & 0x800000 ? v - 0x1000000 : v;
}
void PutText(uint8_t *to, size_t width, const std::string &text)
{
    std::memset(to, ' ', width);
    std::memcpy(to, text.data(), std::min(width, text.size()));
}
}  // namespace

struct SimTapeDrive::Reply {
    uint8_t status = kGood;
    std::vector<uint8_t> sense;
    std::vector<uint8_t> dataIn;

    // Fixed-format sense; `flags` go with the key (filemark, end of
    // medium), `residual` into the information field when not negative.
    void Check(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags = 0, int64_t residual = -1)
    {
        status = kCheckCondition;
        sense.assign(18, 0);
        sense[0] = 0x70;
        sense[2] = uint8_t((key & 0x0F) | flags);
        sense[7] = 10;
        sense[12] = asc;
        sense[13] = ascq;
        if (residual >= 0) {
            sense[0] |= 0x80;
            PutBe32(&sense[3], uint32_t(residual));
        }
    }
    void Blank(int64_t residual) { Check(0x08, 0x00, 0x05, 0, residual); }
    void Filemark(int64_t residual) { Check(0x00, 0x00, 0x01, kFilemarkBit, residual); }
};

SimTapeDrive::SimTapeDrive(const TapeConfig &c) : config(c)
{
    config.partitions = std::clamp(config.partitions, 1, 2);
    parts.resize(size_t(config.partitions));
}

std::string SimTapeDrive::PartitionPath(int p) const { return config.folder + "/part" + std::to_string(p) + ".raw"; }
std::string SimTapeDrive::IndexPath(int p) const { return config.folder + "/part" + std::to_string(p) + ".idx"; }

bool SimTapeDrive::Load()
{
    ::mkdir(config.folder.c_str(), 0755);
    struct stat st {};
    if (::stat(config.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard<std::mutex> g(lock);
    for (int p = 0; p < config.partitions; ++p) {
        Part part;
        uint64_t rawBlocks = 0;
        if (::stat(PartitionPath(p).c_str(), &st) == 0)
            rawBlocks = uint64_t(st.st_size) / kBlockSize;
        // The index is the drive's own file; a line it does not know, or a
        // mark past the data, is left out.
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
            if (what == "filemark" && (part.filemarks.empty() || at > part.filemarks.back()))
                part.filemarks.push_back(at);
            else if (what == "eod")
                eod = at, haveEod = true;
        }
        uint64_t objects = rawBlocks + part.filemarks.size();
        part.eod = haveEod && eod <= objects ? eod : objects;
        while (!part.filemarks.empty() && part.filemarks.back() >= part.eod)
            part.filemarks.pop_back();
        parts[size_t(p)] = part;
    }
    return true;
}

bool SimTapeDrive::SaveIndex(int p) const
{
    std::ofstream out(IndexPath(p), std::ios::trunc);
    for (uint64_t f : parts[size_t(p)].filemarks)
        out << "filemark " << f << "\n";
    out << "eod " << parts[size_t(p)].eod << "\n";
    return bool(out);
}

bool SimTapeDrive::IsFilemark(uint64_t logical) const
{
    const auto &f = parts[size_t(partition)].filemarks;
    return std::binary_search(f.begin(), f.end(), logical);
}

uint64_t SimTapeDrive::FilemarksBefore(uint64_t logical) const
{
    const auto &f = parts[size_t(partition)].filemarks;
    return uint64_t(std::lower_bound(f.begin(), f.end(), logical) - f.begin());
}

void SimTapeDrive::Truncate()
{
    Part &part = parts[size_t(partition)];
    part.eod = position;
    part.filemarks.erase(std::lower_bound(part.filemarks.begin(), part.filemarks.end(), position),
                         part.filemarks.end());
    int fd = ::open(PartitionPath(partition).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (::ftruncate(fd, off_t((position - FilemarksBefore(position)) * kBlockSize)) != 0) {
            // The next write reports what the host file refuses.
        }
        ::close(fd);
    }
}

int32_t SimTapeDrive::Control(uint32_t command, void *argument, size_t size)
{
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
    if (request.length == 0 || request.length > 16 || (request.dataLength && !request.data))
        return B_BAD_VALUE;
    Execute(request);
    return B_OK;
}

void SimTapeDrive::Execute(platform::RawScsiRequest &request)
{
    std::lock_guard<std::mutex> g(lock);
    const uint8_t *cdb = request.command;
    commands.emplace_back(cdb, cdb + request.length);
    if (commands.size() > RequestLog::kMaxRequests)
        commands.erase(commands.begin());
    Reply reply;
    const bool medium = cdb[0] != 0x03 && cdb[0] != 0x12;
    if (medium && !loaded) {
        reply.Check(0x02, 0x3A, 0x00);
    } else {
        switch (cdb[0]) {
        case 0x00: break;  // TEST UNIT READY
        case 0x03:
            reply.dataIn = pendingSense.empty() ? std::vector<uint8_t>(18, 0) : pendingSense;
            if (pendingSense.empty())
                reply.dataIn[0] = 0x70, reply.dataIn[7] = 10;
            pendingSense.clear();
            break;
        case 0x01: position = 0; break;  // REWIND
        case 0x08: Read(cdb, request, reply); break;
        case 0x0A: Write(cdb, request, reply); break;
        case 0x10: WriteFilemarks(Be24(cdb + 2), reply); break;
        case 0x11: Space(cdb, reply); break;
        case 0x12: Inquiry(cdb, reply); break;
        case 0x15: break;  // MODE SELECT: the drive keeps 512-byte blocks
        case 0x19:         // ERASE from here to the end
            Truncate();
            SaveIndex(partition);
            break;
        case 0x1A: ModeSense(cdb, reply); break;
        case 0x1B:
        case 0x1E: break;  // LOAD UNLOAD, PREVENT ALLOW MEDIUM REMOVAL
        case 0x2B: Locate(cdb, reply); break;
        case 0x34: ReadPosition(reply); break;
        default: reply.Check(0x05, 0x20, 0x00); break;
        }
    }
    request.scsiStatus = reply.status;
    request.transportStatus = 0;
    if (request.sense && request.senseLength) {
        std::memset(request.sense, 0, request.senseLength);
        if (!reply.sense.empty())
            std::memcpy(request.sense, reply.sense.data(), std::min(request.senseLength, reply.sense.size()));
    }
    if (reply.status == kCheckCondition)
        pendingSense = reply.sense;
    if (request.direction == platform::RawScsiRequest::DataIn && request.data && !reply.dataIn.empty())
        std::memcpy(request.data, reply.dataIn.data(), std::min(request.dataLength, reply.dataIn.size()));
}

void SimTapeDrive::Read(const uint8_t *cdb, platform::RawScsiRequest &request, Reply &reply)
{
    if (!(cdb[1] & 0x01)) {
        reply.Check(0x05, 0x24, 0x00);  // variable blocks are not kept
        return;
    }
    uint32_t count = Be24(cdb + 2);
    uint32_t room = uint32_t(std::min<size_t>(request.dataLength / kBlockSize, count));
    int fd = ::open(PartitionPath(partition).c_str(), O_RDONLY | O_CLOEXEC);
    const Part &part = parts[size_t(partition)];
    for (uint32_t i = 0; i < count; ++i) {
        if (position >= part.eod) {
            reply.Blank(count - i);
            break;
        }
        if (IsFilemark(position)) {
            ++position;
            reply.Filemark(count - i);
            break;
        }
        if (i >= room) {
            reply.Check(0x05, 0x24, 0x00);  // the initiator's buffer is too small
            break;
        }
        uint8_t block[kBlockSize] = {};
        uint64_t raw = position - FilemarksBefore(position);
        if (fd < 0 || ::pread(fd, block, kBlockSize, off_t(raw * kBlockSize)) != ssize_t(kBlockSize)) {
            reply.Check(0x03, 0x11, 0x00, 0, count - i);  // unrecovered read error
            break;
        }
        reply.dataIn.insert(reply.dataIn.end(), block, block + kBlockSize);
        ++position;
    }
    if (fd >= 0)
        ::close(fd);
}

void SimTapeDrive::Write(const uint8_t *cdb, const platform::RawScsiRequest &request, Reply &reply)
{
    uint32_t count = Be24(cdb + 2);
    if (!(cdb[1] & 0x01) || request.direction != platform::RawScsiRequest::DataOut ||
        request.dataLength < size_t(count) * kBlockSize) {
        reply.Check(0x05, 0x24, 0x00);
        return;
    }
    Truncate();
    int fd = ::open(PartitionPath(partition).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    Part &part = parts[size_t(partition)];
    const auto *data = static_cast<const uint8_t *>(request.data);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t raw = position - FilemarksBefore(position);
        if (raw >= config.capacityBlocks) {
            reply.Check(0x0D, 0x00, 0x02, kEomBit, count - i);  // volume overflow
            break;
        }
        if (fd < 0 ||
            ::pwrite(fd, data + size_t(i) * kBlockSize, kBlockSize, off_t(raw * kBlockSize)) != ssize_t(kBlockSize)) {
            reply.Check(0x03, 0x0C, 0x00, 0, count - i);  // write error
            break;
        }
        part.eod = ++position;
    }
    if (fd >= 0)
        ::close(fd);
    SaveIndex(partition);
}

void SimTapeDrive::WriteFilemarks(uint32_t count, Reply &)
{
    Truncate();
    Part &part = parts[size_t(partition)];
    for (uint32_t i = 0; i < count; ++i)
        part.filemarks.push_back(position++);
    part.eod = position;
    SaveIndex(partition);
}

void SimTapeDrive::Space(const uint8_t *cdb, Reply &reply)
{
    int code = cdb[1] & 0x07;
    int32_t count = Signed24(cdb + 2);
    const Part &part = parts[size_t(partition)];
    if (code == 3) {
        position = part.eod;
        return;
    }
    if (code != 0 && code != 1) {
        reply.Check(0x05, 0x24, 0x00);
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
            if (mark && !marks) {
                reply.Filemark(left);
                return;
            }
            if (mark == marks)
                --left;
        } else {
            if (position == 0) {
                reply.Check(0x00, 0x00, 0x04, kEomBit, left);  // beginning of partition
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
        if (cdb[8] >= config.partitions) {
            reply.Check(0x05, 0x26, 0x00);
            return;
        }
        partition = cdb[8];
    }
    uint64_t block = Be32(cdb + 3);
    const Part &part = parts[size_t(partition)];
    if (block > part.eod) {
        position = part.eod;
        reply.Blank(-1);
        return;
    }
    position = block;
}

void SimTapeDrive::ReadPosition(Reply &reply)
{
    reply.dataIn.assign(20, 0);
    reply.dataIn[0] = uint8_t((position == 0 ? 0x80 : 0) |
                              (position - FilemarksBefore(position) >= config.capacityBlocks ? 0x40 : 0));
    reply.dataIn[1] = uint8_t(partition);
    PutBe32(&reply.dataIn[4], uint32_t(position));
    PutBe32(&reply.dataIn[8], uint32_t(position));
}

void SimTapeDrive::Inquiry(const uint8_t *cdb, Reply &reply)
{
    if (cdb[1] & 0x01) {
        if (cdb[2] == 0x00) {
            reply.dataIn = {0x01, 0x00, 0x00, 0x02, 0x00, 0x80};
        } else if (cdb[2] == 0x80) {
            reply.dataIn.assign(4 + config.serial.size(), 0);
            reply.dataIn[0] = 0x01;
            reply.dataIn[1] = 0x80;
            reply.dataIn[3] = uint8_t(config.serial.size());
            std::memcpy(&reply.dataIn[4], config.serial.data(), config.serial.size());
        } else {
            reply.Check(0x05, 0x24, 0x00);
        }
        return;
    }
    reply.dataIn.assign(36, 0);
    reply.dataIn[0] = 0x01;  // sequential access
    reply.dataIn[1] = 0x80;  // removable
    reply.dataIn[2] = 0x02;
    reply.dataIn[3] = 0x02;
    reply.dataIn[4] = 31;
    PutText(&reply.dataIn[8], 8, config.vendor);
    PutText(&reply.dataIn[16], 16, config.product);
    PutText(&reply.dataIn[32], 4, config.revision);
}

void SimTapeDrive::ModeSense(const uint8_t *, Reply &reply)
{
    // Header and one block descriptor: default density, 512-byte blocks,
    // buffered mode 1.
    reply.dataIn = {11, 0, 0x10, 8, 0, 0, 0, 0, 0, 0, 0x02, 0x00};
}

void SimTapeDrive::SetLoaded(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    loaded = on;
}

uint64_t SimTapeDrive::Position() const
{
    std::lock_guard<std::mutex> g(lock);
    return position;
}

int SimTapeDrive::Partition() const
{
    std::lock_guard<std::mutex> g(lock);
    return partition;
}

uint64_t SimTapeDrive::EndOfData(int p) const
{
    std::lock_guard<std::mutex> g(lock);
    return p >= 0 && p < config.partitions ? parts[size_t(p)].eod : 0;
}

std::vector<uint64_t> SimTapeDrive::Filemarks(int p) const
{
    std::lock_guard<std::mutex> g(lock);
    return p >= 0 && p < config.partitions ? parts[size_t(p)].filemarks : std::vector<uint64_t>{};
}

std::vector<std::vector<uint8_t>> SimTapeDrive::Commands() const
{
    std::lock_guard<std::mutex> g(lock);
    return commands;
}

}  // namespace sim
