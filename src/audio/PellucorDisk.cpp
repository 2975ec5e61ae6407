// The classic and Plus cards' own disk interface: SCSI commands with their
// data and sense through the word transfers, sector reads and writes, the
// cluster copy, backup, restore and zeroing jobs, and the card's tests.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/Pellucor.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Runs SCSI commands and cluster jobs on the cards and moves their data and sense bytes as 32-bit
// words. DoSCSI carries a single command, and the sector reads and writes build their command
// bytes for it; ClusterJobOn carries the copy, backup, restore and zero jobs. A job runs on the
// card that owns the disks, and clusters that must pass between cards go through host memory in
// CopyThroughHost. Backup and restore stage such clusters in copyBufferClusters, so
// InitCopyBufferClusters has to be called before them. StatusCode turns the low bytes of a reply
// into the error code, and sense is fetched only after a check condition.
constexpr uint32_t kWord = 0xFFFFFF;
constexpr int kSectorBytes = 512;
constexpr int kHostCopySeconds = 45;

// The first byte lands in the low bits: 28 00 12 packs to 0x120028. Three bytes are read, so b
// must have that many left.
uint32_t Pack3(const unsigned char *b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16; }

// Rounds up, so 18 bytes take 5 words.
size_t WordsFor(size_t bytes) { return (bytes + 3) / 4; }

void PutPairs(std::vector<uint32_t> &block, const ClusterID *clusters, int count)
{
    for (int i = 0; i < count; ++i) {
        block.push_back(uint32_t(Tovel::ClusterIDLo(clusters[i])));
        block.push_back(uint32_t(Tovel::ClusterIDHi(clusters[i])));
    }
}

}  // namespace

// Byte 0 is the SCSI status and byte 1 a second status that counts only when the first is not one
// of the named values: 0x0100 has status 0 but second 1, which gives SCSIError. Bits 16 and up are
// ignored here because backup and restore carry a count there.
err::Code Pellucor::StatusCode(uint32_t reply)
{
    const uint32_t status = reply & 0xFF, second = (reply >> 8) & 0xFF;
    if (status == 2)
        return err::SCSICheckCondition;
    if (status == 0xFF)
        return err::NoSCSIDevice;
    if (status == 8)
        return err::SCSIDeviceBusy;
    if (status != 0 || second != 0)
        return err::SCSIError;
    return err::NoError;
}

err::Code Pellucor::InitCopyBufferClusters(ClusterID *clusters, int count)
{
    if (count < 0 || (count > 0 && !clusters))
        return err::BadValue;
    // The list is copied, so the caller's array need not outlive the call, and any earlier list is
    // released. A count of 0 leaves no staging clusters, and backups or restores between cards are
    // then refused.
    copyBufferClusters.reset(count > 0 ? new ClusterID[size_t(count)] : nullptr);
    copyBufferCount = count;
    for (int i = 0; i < count; ++i)
        copyBufferClusters[i] = clusters[i];
    return err::NoError;
}

err::Code Pellucor::DoSCSI(unsigned char device, unsigned char *cdb, unsigned long length, unsigned char *data,
                           unsigned char *sense, int senseLength, int timeout, int flag)
{
    // The byte count has bits 0 to 18; anything above bit 19 would spill
    // into the block's other fields.
    if (!cdb || (length & ~(kToDevice | (kToDevice - 1))) != 0)
        return err::BadValue;
    // The direction flag shares the length argument with the byte count; the two are split here,
    // while the block gets them together.
    const size_t n = length & (kToDevice - 1);
    const bool out = (length & kToDevice) != 0;
    if (n && !data)
        return err::BadValue;
    const int card = CardOf(device);
    // Whole words, zeroed, so the padding after an odd-sized buffer goes out as zeros.
    std::vector<uint32_t> words(WordsFor(n), 0);
    // Outgoing data has to be on the card before the command that uses it is sent.
    if (n && out) {
        std::memcpy(words.data(), data, n);
        if (err::Code rc = TransmitWords(words.data(), int(words.size()), 0, card); rc != err::NoError)
            return rc;
    }
    // Opcodes from 0x20 up are taken as ten-byte commands and the lower ones as six-byte, so bytes
    // 6 to 9 of a short cdb are never read. Nothing past byte 9 is sent.
    const bool ten = cdb[0] >= 0x20;
    uint32_t block[8] = {8,
                         CmdSCSI,
                         uint32_t((length << 4) | (device & 0x0F)),
                         uint32_t(flag),
                         Pack3(cdb),
                         Pack3(cdb + 3),
                         ten ? Pack3(cdb + 6) : 0,
                         ten ? uint32_t(cdb[9]) : 0};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, card, timeout);
    if (rc != err::NoError)
        return rc;
    // Status 2 is a check condition. Sense comes through transfer 1 and is taken before the data,
    // which uses transfer 0.
    if ((reply & 0xFF) == 2 && sense && senseLength > 0) {
        std::vector<uint32_t> senseWords(WordsFor(size_t(senseLength)), 0);
        rc = ReceiveWords(senseWords.data(), int(senseWords.size()), 1, card);
        if (rc != err::NoError)
            return rc;
        std::memcpy(sense, senseWords.data(), size_t(senseLength));
    }
    // Data is collected whatever the SCSI status was; the status becomes the return code only at
    // the end.
    if (n && !out) {
        rc = ReceiveWords(words.data(), int(words.size()), 0, card);
        if (rc != err::NoError)
            return rc;
        std::memcpy(data, words.data(), n);
    }
    return StatusCode(reply);
}

err::Code Pellucor::ReadSectors(unsigned char device, unsigned long sector, unsigned short count, unsigned char *data,
                                unsigned char *sense, int senseLength, unsigned short sectorSize, int timeout)
{
    // Widened before the multiplication. The product must stay below the direction flag: with the
    // count in bits 0 to 18, 1023 sectors of 512 bytes fit and 1024 are refused.
    const unsigned long bytes = (unsigned long)count * sectorSize;
    if (bytes >= kToDevice)
        return err::BadValue;
    // READ(10) with the sector and count high byte first: sector 0x12345678 fills bytes 2 to 5 as
    // 12 34 56 78, and the count fills bytes 7 and 8.
    unsigned char cdb[10] = {0x28,
                             0,
                             (unsigned char)(sector >> 24),
                             (unsigned char)(sector >> 16),
                             (unsigned char)(sector >> 8),
                             (unsigned char)sector,
                             0,
                             (unsigned char)(count >> 8),
                             (unsigned char)count,
                             0};
    return DoSCSI(device, cdb, bytes, data, sense, senseLength, timeout, 0);
}

err::Code Pellucor::WriteSectors(unsigned char device, unsigned long sector, unsigned short count, unsigned char *data,
                                 unsigned char *sense, int senseLength, unsigned short sectorSize, int timeout)
{
    const unsigned long bytes = (unsigned long)count * sectorSize;
    if (bytes >= kToDevice)
        return err::BadValue;
    // WRITE AND VERIFY(10) or WRITE(10), as WriteVerify last set it. Both share one byte layout,
    // so only the opcode changes.
    unsigned char cdb[10] = {(unsigned char)(writeVerify ? 0x2E : 0x2A),
                             0,
                             (unsigned char)(sector >> 24),
                             (unsigned char)(sector >> 16),
                             (unsigned char)(sector >> 8),
                             (unsigned char)sector,
                             0,
                             (unsigned char)(count >> 8),
                             (unsigned char)count,
                             0};
    // The flag marks the transfer as outgoing, which makes DoSCSI send the data ahead of the
    // command.
    return DoSCSI(device, cdb, bytes | kToDevice, data, sense, senseLength, timeout, 0);
}

err::Code Pellucor::ClusterJobOn(int card, std::vector<uint32_t> &block, unsigned char *sense, int senseLength,
                                 int timeout, uint32_t *reply)
{
    // The length goes in last, so callers start a block with a placeholder 0 and append freely.
    // The block must hold at least that one word.
    block[0] = uint32_t(block.size());
    *reply = 0;
    err::Code rc = SendCommand(block.data(), reply, card, timeout);
    if (rc != err::NoError)
        return rc;
    // The raw reply stays with the caller, since backup and restore read their count from its
    // upper half.
    if ((*reply & 0xFF) == 2 && sense && senseLength > 0) {
        std::vector<uint32_t> senseWords(WordsFor(size_t(senseLength)), 0);
        rc = ReceiveWords(senseWords.data(), int(senseWords.size()), 1, card);
        if (rc != err::NoError)
            return rc;
        std::memcpy(sense, senseWords.data(), size_t(senseLength));
    }
    return StatusCode(*reply);
}

err::Code Pellucor::CopyThroughHost(const ClusterID *from, const ClusterID *to, int count, int bufferBytes,
                                    int sectorsPerCluster, unsigned char *sense, int senseLength)
{
    const long clusterBytes = long(sectorsPerCluster) * kSectorBytes;
    // The buffer must hold one whole cluster; room beyond that is not used. At 128 sectors a
    // cluster needs 65536 bytes.
    if (sectorsPerCluster <= 0 || bufferBytes < clusterBytes)
        return err::BadValue;
    std::vector<unsigned char> buffer(size_t(bufferBytes), 0);
    // One cluster at a time, read and then written, so the buffer is free again for the next. A
    // failure ends the copy with the earlier clusters already written.
    for (int i = 0; i < count; ++i) {
        const unsigned long spc = (unsigned long)sectorsPerCluster;
        // A cluster's first sector is its number times the sectors per cluster: cluster 10 at 128
        // sectors starts at sector 1280. The cluster must also fit the byte limit of ReadSectors.
        err::Code rc = ReadSectors((unsigned char)from[i].DiskID(), from[i].RawCluster() * spc, (unsigned short)spc,
                                   buffer.data(), sense, senseLength, kSectorBytes, kHostCopySeconds);
        if (rc == err::NoError)
            rc = WriteSectors((unsigned char)to[i].DiskID(), to[i].RawCluster() * spc, (unsigned short)spc,
                              buffer.data(), sense, senseLength, kSectorBytes, kHostCopySeconds);
        if (rc != err::NoError)
            return rc;
    }
    return err::NoError;
}

err::Code Pellucor::CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, int bufferBytes,
                                 int sectorsPerCluster, unsigned char *sense, int senseLength, int timeout)
{
    if (count > kMaxClusterList || (count > 0 && (!from || !to)))
        return err::BadValue;
    // Each entry goes by its own disks: the entries whose source and
    // destination share a card in one block to that card, the others
    // through the host.
    for (int card = 0; card < std::max(tovelCount, 1); ++card) {
        // Entries keep their order within a card, but the cards are served in turn and the copies
        // between cards come last. The list must not depend on one entry finishing before another
        // in a different group.
        std::vector<ClusterID> src, dst;
        for (int i = 0; i < count; ++i)
            if (CardOf(from[i].DiskID()) == card && CardOf(to[i].DiskID()) == card) {
                src.push_back(from[i]);
                dst.push_back(to[i]);
            }
        if (src.empty())
            continue;
        // All sources come first, then all destinations. Two entries make 4 + 4 + 4 = 12 words.
        std::vector<uint32_t> block = {0, CmdClusters, JobCopy, uint32_t(src.size())};
        PutPairs(block, src.data(), int(src.size()));
        PutPairs(block, dst.data(), int(dst.size()));
        uint32_t reply = 0;
        if (err::Code rc = ClusterJobOn(card, block, sense, senseLength, timeout, &reply); rc != err::NoError)
            return rc;
    }
    // What the loop above left out: entries whose two disks sit on different cards.
    std::vector<ClusterID> src, dst;
    for (int i = 0; i < count; ++i)
        if (CardOf(from[i].DiskID()) != CardOf(to[i].DiskID())) {
            src.push_back(from[i]);
            dst.push_back(to[i]);
        }
    if (src.empty())
        return err::NoError;
    Printf("Tovel: CopyClusters() is COPYING ACROSS Tovels!\n");
    // The caller's timeout covers only the card jobs; here each read and each write gets
    // kHostCopySeconds.
    return CopyThroughHost(src.data(), dst.data(), int(src.size()), bufferBytes, sectorsPerCluster, sense, senseLength);
}

err::Code Pellucor::BackupClusters(unsigned char tape, ClusterID *clusters, unsigned short count, int bufferBytes,
                                   int sectorsPerCluster, unsigned short *done, unsigned char *sense, int senseLength,
                                   int timeout)
{
    // A count with the top bit set names a single cluster, yet the word goes to the card
    // unchanged: 0x8001 lists one cluster and is sent as 0x8001.
    const int n = (count & 0x8000) ? 1 : count;
    if (n > kMaxClusterList || (n > 0 && !clusters))
        return err::BadValue;
    const int card = CardOf(tape);
    const ClusterID *named = clusters;
    // The job runs on the tape's card, so the clusters must be there too. Only the first one is
    // checked, so the whole list has to lie on one card.
    if (n > 0 && CardOf(clusters[0].DiskID()) != card) {
        if (copyBufferCount < n)
            return err::BadValue;
        Printf("Tovel: BackupClusters() is COPYING ACROSS Tovels! (%d clusters)\n", n);
        err::Code rc =
            CopyThroughHost(clusters, copyBufferClusters.get(), n, bufferBytes, sectorsPerCluster, sense, senseLength);
        if (rc != err::NoError)
            return rc;
        // From here the tape job reads the staged copies instead of the caller's clusters.
        named = copyBufferClusters.get();
    }
    std::vector<uint32_t> block = {0, CmdClusters, JobBackup, uint32_t(count), uint32_t(tape)};
    PutPairs(block, named, n);
    uint32_t reply = 0;
    err::Code rc = ClusterJobOn(card, block, sense, senseLength, timeout, &reply);
    // Bits 16 to 23 of the reply hold the count: 0x050000 gives 5. On failure the caller's value
    // is untouched.
    if (rc == err::NoError && done)
        *done = (unsigned short)((reply >> 16) & 0xFF);
    return rc;
}

// The reverse of BackupClusters: the tape is read first, into the staging clusters when the
// targets are on another card, and the host then copies them to their places.
err::Code Pellucor::RestoreClusters(unsigned char tape, ClusterID *clusters, unsigned short count, int bufferBytes,
                                    int sectorsPerCluster, unsigned short *done, unsigned char *sense, int senseLength,
                                    int timeout)
{
    const int n = (count & 0x8000) ? 1 : count;
    if (n > kMaxClusterList || (n > 0 && !clusters))
        return err::BadValue;
    const int card = CardOf(tape);
    const bool staged = n > 0 && CardOf(clusters[0].DiskID()) != card;
    // Checked before the job is sent, so a missing staging list fails before the tape is read.
    if (staged && copyBufferCount < n)
        return err::BadValue;
    std::vector<uint32_t> block = {0, CmdClusters, JobRestore, uint32_t(count), uint32_t(tape)};
    PutPairs(block, staged ? copyBufferClusters.get() : clusters, n);
    uint32_t reply = 0;
    err::Code rc = ClusterJobOn(card, block, sense, senseLength, timeout, &reply);
    if (rc != err::NoError)
        return rc;
    // Set before the host copy, so it tells what the tape job reported even if that copy then
    // fails.
    if (done)
        *done = (unsigned short)((reply >> 16) & 0xFF);
    if (!staged)
        return err::NoError;
    Printf("Tovel: RestoreClusters() is COPYING ACROSS Tovels!\n");
    return CopyThroughHost(copyBufferClusters.get(), clusters, n, bufferBytes, sectorsPerCluster, sense, senseLength);
}

err::Code Pellucor::ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int senseLength,
                                 int timeout)
{
    if (count > kMaxClusterList || (count > 0 && !clusters))
        return err::BadValue;
    // Each entry on its own disk's card.
    for (int card = 0; card < std::max(tovelCount, 1); ++card) {
        std::vector<ClusterID> own;
        for (int i = 0; i < count; ++i)
            if (CardOf(clusters[i].DiskID()) == card)
                own.push_back(clusters[i]);
        // A card with none of the listed clusters gets no command.
        if (own.empty())
            continue;
        std::vector<uint32_t> block = {0, CmdClusters, JobZero, uint32_t(own.size())};
        PutPairs(block, own.data(), int(own.size()));
        uint32_t reply = 0;
        // A failure stops here, with the clusters on earlier cards already zeroed.
        if (err::Code rc = ClusterJobOn(card, block, sense, senseLength, timeout, &reply); rc != err::NoError)
            return rc;
    }
    return err::NoError;
}

// Reads from card 0, and the length argument is ignored: the buffer must have room for
// kSenseBytes.
err::Code Pellucor::GetSense(unsigned char *sense, int)
{
    if (!sense)
        return err::BadValue;
    uint32_t words[kSenseBytes / 4] = {};
    err::Code rc = ReceiveWords(words, kSenseBytes / 4, 1, 0);
    if (rc != err::NoError)
        return rc;
    std::memcpy(sense, words, kSenseBytes);
    // A first byte of 0 means there was no sense to report and is returned as an error, though the
    // bytes have been copied out.
    return sense[0] == 0 ? err::SCSIError : err::NoError;
}

err::Code Pellucor::FillMemory(unsigned long value)
{
    // Only the low 24 bits of the value are sent: 0x12345678 fills with 0x345678.
    uint32_t block[5] = {5, CmdSet, 52, uint32_t(value) & kWord, 0};
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

// The code is itself the command word. The result is stored even when the command fails, so check
// the return code before using it.
err::Code Pellucor::CardTest(uint32_t code, unsigned long *result)
{
    uint32_t block[2] = {2, code};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    if (result)
        *result = reply;
    return rc;
}

err::Code Pellucor::MemoryTest(uint32_t code, unsigned long *a, unsigned long *b, unsigned long *c)
{
    unsigned long v = 0;
    err::Code rc = CardTest(code, &v);
    // The card gives a single reply, so the three results receive the same value; null pointers
    // are skipped.
    for (unsigned long *p : {a, b, c})
        if (p)
            *p = v;
    return rc;
}

// The memory tests differ only in the command code they pass on.
err::Code Pellucor::TestSRAM(unsigned long *a, unsigned long *b, unsigned long *c) { return MemoryTest(3, a, b, c); }
err::Code Pellucor::TestDPRAM(unsigned long *a, unsigned long *b, unsigned long *c) { return MemoryTest(4, a, b, c); }
err::Code Pellucor::TestINTERNAL(unsigned long *a, unsigned long *b, unsigned long *c)
{
    return MemoryTest(5, a, b, c);
}
err::Code Pellucor::TestDRAM(unsigned long *a, unsigned long *b, unsigned long *c) { return MemoryTest(6, a, b, c); }
err::Code Pellucor::TestSCSIDPRAM(unsigned long *a, unsigned long *b, unsigned long *c)
{
    return MemoryTest(7, a, b, c);
}
// These tests have a single result and go straight to CardTest.
err::Code Pellucor::TestFChip(unsigned long *result) { return CardTest(8, result); }
err::Code Pellucor::TestSCSI(unsigned long *result) { return CardTest(9, result); }

err::Code Pellucor::TestXDPRAM(unsigned long word1, unsigned long word2, unsigned long *result)
{
    // Takes two arguments, cut to 24 bits each, so it builds its own block rather than using
    // CardTest.
    uint32_t block[4] = {4, CmdXDPRAM, uint32_t(word1) & kWord, uint32_t(word2) & kWord};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    if (result)
        *result = reply;
    return rc;
}
