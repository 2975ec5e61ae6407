// The crossfade render queue (see Munge.h): the 256 pending operations, the
// conversion of fade times into gain ramps, the bulk hand-over to the
// engine, the fade files of the current edit and the space estimate.
#include "model/Munge.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "audio/Audio.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "model/FileMap.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/ThreadRole.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

// The queue has one owner: the thread that started the current edit (or
// undo) owns it until another starts one. Every entry checks that its
// caller is that thread; the switches are settings, read from any thread.
ThreadRole mungeOwner("Crossfade queue");

// The queue records, made on first use and kept for the life of the program.
std::unique_ptr<MungeOp[]> M_Munges GUARDED_BY(mungeOwner);
unsigned int M_MungeCount GUARDED_BY(mungeOwner) = 0;
std::unique_ptr<FileMap> newFilesMap GUARDED_BY(mungeOwner);
std::atomic<int> forceCreateFile{1};
std::atomic<int> handleWaveClusters{1};

void EnsureQueue() REQUIRES(mungeOwner)
{
    if (!M_Munges)
        M_Munges = std::make_unique<MungeOp[]>(MungeQueue::kQueueSize);
}

SampleNumber EditBoundaryUp(SampleNumber s) { return theAudio ? theAudio->EditBoundary(s, 1) : s; }

// A gain ramp that began before this chunk, brought into the gain range: a
// fade-in already past unity stays at unity, a fade-out already past zero
// stays silent.
uint32_t RampGain(long long gain) { return uint32_t(std::clamp<long long>(gain, 0, MungeQueue::kUnityGain)); }

FadePoint Ramp(long long start, uint32_t gain, int32_t step)
{
    FadePoint p;
    p.start = int32_t(start);
    p.gain = gain;
    p.step = step;
    return p;
}

FadePoint NoRamp() { return Ramp(FadePoint::kNone, 0, 0); }

// Sets the ramp of a fade from `startGain` by `step` a sample over the chunk
// that begins at chunkStart: a fade that began in an earlier chunk goes on
// at the gain it has reached there, a later one starts where it lies in the
// chunk. Without a fade time the ramp is left as it is; a fade under way
// without one is logged as the failed assertion `timeCheck`.
void SetChunkRamp(FadePoint *ramp, SampleNumber fadeStart, unsigned long fadeTime, SampleNumber chunkStart,
                  uint32_t startGain, int32_t step, const char *timeCheck)
{
    if (fadeStart < chunkStart) {
        if (fadeTime == 0)
            AssertFailedLine(timeCheck, __FILE__, __LINE__, 0);
        const long long done = (long long)chunkStart - (long long)fadeStart;
        *ramp = Ramp(0, RampGain((long long)startGain + (long long)step * done), step);
    } else if (fadeTime != 0) {
        *ramp = Ramp((long long)fadeStart - (long long)chunkStart, startGain, step);
    }
}

// Fade-out and fade-in steps; a fade time of 0 gives a full-scale step.
int32_t FadeOutStep(unsigned long fadeTime)
{
    uint32_t t = uint32_t(fadeTime);
    return t ? -int32_t(MungeQueue::kUnityGain / t) : -int32_t(MungeQueue::kUnityGain);
}

int32_t FadeInStep(unsigned long fadeTime)
{
    uint32_t t = uint32_t(fadeTime);
    return int32_t(t ? MungeQueue::kUnityGain / t : MungeQueue::kUnityGain);
}

bool Valid(SampleNumber s) { return !s.IsInvalid(); }

// The new operation of a destination at the back of the queue; the queue is
// rendered first when it is full.
MungeOp *NewMunge(ClusterID destCluster, const Playlist *destPrev, SampleNumber fadeSize, err::Code *result)
    REQUIRES(mungeOwner)
{
    if (M_MungeCount >= MungeQueue::kQueueSize) {
        err::Code rc = MungeQueue::BulkMunge(M_MungeCount);
        if (rc != 0) {
            *result = rc;
            return nullptr;
        }
    }
    MungeOp *op = &M_Munges[M_MungeCount];
    std::memset(static_cast<void *>(op), 0, sizeof *op);
    op->dest = Playlist(destCluster, 0, (unsigned long)(long long)EditBoundaryUp(fadeSize));
    if (destPrev)
        op->destPrev = *destPrev;
    ++M_MungeCount;
    return op;
}

// The cluster arguments of the queuing operations: both valid in their files.
err::Code CheckClusters(const MungeDest &dest, const MungeChunk &chunk)
{
    if (!RTX_CHECK(dest.audioFile && chunk.audioFile))
        return err::InvalidCluster;
    if (!dest.audioFile->IsValidCluster(dest.cluster)) {
        AssertFailedLine("destAudioFile->IsValidCluster( destCluster )", __FILE__, __LINE__, 0);
        return err::InvalidCluster;
    }
    if (!chunk.audioFile->IsValidCluster(chunk.cluster)) {
        AssertFailedLine("srcAudioFile->IsValidCluster( srcCluster )", __FILE__, __LINE__, 0);
        return err::InvalidCluster;
    }
    return err::NoError;
}

// The chunk checks shared by MungeOut and MungeIn: the chunk lies inside
// the source cluster. `fade` is the fade the operation is queued for.
void CheckChunk(const MungeDest &dest, const MungeChunk &chunk, const FadeSpan &fade)
{
    RTX_ASSERT(Valid(dest.fadeSize));
    RTX_ASSERT(Valid(chunk.clusterStart));
    RTX_ASSERT(Valid(chunk.startSample));
    RTX_ASSERT(Valid(fade.start));
    RTX_ASSERT(Valid(fade.end));
    RTX_ASSERT(Valid(chunk.endSample));
    FileVolume *volume = dest.audioFile ? dest.audioFile->Volume() : nullptr;
    if (!volume)
        return;
    const long long spc = (long long)volume->SamplesPerCluster();
    RTX_ASSERT(chunk.clusterStart <= chunk.startSample && chunk.startSample < chunk.clusterStart + spc);
    RTX_ASSERT(chunk.clusterStart <= chunk.endSample && chunk.endSample < chunk.clusterStart + spc);
}

// Appends " NAME[raw[logical],in,out]" for a play-list entry.
void AppendEntry(std::string &line, const char *name, const Playlist &p)
{
    ClusterID logical = theRI8 ? theRI8->Logical(p.Cluster()) : p.Cluster();
    char text[64];
    std::snprintf(text, sizeof text, " %s[%08lx[%08lx],%06lx,%06lx]", name, p.Cluster().ID(), logical.ID(),
                  p.InSample(), p.OutSample());
    line += text;
}

void AppendRamp(std::string &line, const char *name, const FadePoint &ramp)
{
    char text[64];
    std::snprintf(text, sizeof text, " %s[%05lx,%06lx,%06lx]", name, (unsigned long)(uint32_t(ramp.start) & 0xFFFFF),
                  (unsigned long)(ramp.gain & 0xFFFFFF), (unsigned long)(uint32_t(ramp.step) & 0xFFFFFF));
    line += text;
}

void LogMunge(unsigned int index, const MungeOp &op)
{
    ClusterID logical = theRI8 ? theRI8->Logical(op.dest.Cluster()) : op.dest.Cluster();
    std::string prev;
    if (!op.destPrev.IsSilent())
        AppendEntry(prev, "DP", op.destPrev);
    RTXDebug::Printf("M[%02x] D[%08lx[%08lx],%06x,%06x]%s COUNT=%02x\n", index, op.dest.Cluster().ID(), logical.ID(),
                     unsigned(op.dest.InSample()), unsigned(op.dest.OutSample()), prev.c_str(),
                     unsigned(op.blockCount));
    const int blocks = std::min<int>(op.blockCount, MungeOp::MAX_SRC_CLUSTERS);
    for (int b = 0; b < blocks; ++b) {
        const Munge &m = op.blocks[b];
        std::string extra;
        if (m.in.Present())
            AppendRamp(extra, "I", m.in);
        if (m.out.Present())
            AppendRamp(extra, "O", m.out);
        if (!m.srcPrev.IsSilent())
            AppendEntry(extra, "SP", m.srcPrev);
        if (!m.srcNext.IsSilent())
            AppendEntry(extra, "SN", m.srcNext);
        ClusterID sl = theRI8 ? theRI8->Logical(m.src.Cluster()) : m.src.Cluster();
        RTXDebug::Printf("   %x: S[%08lx[%08lx],%06x,%06x] O=-%05x%s\n", b, m.src.Cluster().ID(), sl.ID(),
                         unsigned(m.src.InSample()), unsigned(m.src.OutSample()),
                         unsigned(uint32_t(-(long long)m.offset) & 0xFFFFF), extra.c_str());
    }
}

// A thread that takes the queue over while another's operations are still
// pending drops them unrendered: logged as a failed assertion.
void ClaimQueue() ASSERT_CAPABILITY(mungeOwner)
{
    if (mungeOwner.Claim() && M_MungeCount != 0) {
        RTXDebug::Printf("Crossfade queue: taken over with %u operations pending\n", M_MungeCount);
        RTX_ASSERT(M_MungeCount == 0);
    }
}

}  // namespace

void MungeQueue::InitMunge()
{
    ClaimQueue();
    EnsureQueue();
    M_MungeCount = 0;
    ResetNewFiles();
}

void MungeQueue::ResetNewFiles()
{
    ClaimQueue();
    if (!newFilesMap)
        newFilesMap = std::make_unique<FileMap>(0);
    newFilesMap->Reset();
}

FileMap *MungeQueue::NewFilesMap()
{
    mungeOwner.Assert();
    return newFilesMap.get();
}

err::Code MungeQueue::FlushMunge()
{
    mungeOwner.Assert();
    return BulkMunge(M_MungeCount);
}

err::Code MungeQueue::PerformMunge() { return FlushMunge(); }

err::Code MungeQueue::BulkMunge(unsigned int count)
{
    mungeOwner.Assert();
    if (M_MungeCount == 0 || !M_Munges)
        return err::NoError;
    if (!RTX_CHECK(count <= M_MungeCount))
        count = M_MungeCount;
    if (count == 0)
        return err::NoError;
    RTXDebug::Printf("Bulk munging %04x of %04x clusters ...\n", count, M_MungeCount);
    if (MORVA_mungeDebug || MORVA_bulkDebugFlag)
        for (unsigned int i = 0; i < count; ++i)
            LogMunge(i, M_Munges[i]);
    if (theRI8 && MORVA_grafixWaveFlag && handleWaveClusters)
        for (unsigned int i = 0; i < count; ++i)
            theRI8->AddNewWaveCluster(int(theRI8->Logical(M_Munges[i].dest.Cluster()).ID()));
    err::Code rc = err::CantExecuteCommand;
    if (theRI8)
        rc = theRI8->MungeClusters(M_Munges.get(), int(count),
                                   int(FileSystem::SamplesPerCluster(FileSystem::byteRatio)));
    if (rc != 0)
        RTXDebug::Printf("ComputeMungeBlock( COUNT=%d ) = %04xH\n", int(count), unsigned(rc));
    // The rendered operations leave the queue whatever the result: the
    // caller hears of a failure through the result.
    std::memmove(static_cast<void *>(&M_Munges[0]), &M_Munges[count], (M_MungeCount - count) * sizeof(MungeOp));
    M_MungeCount -= count;
    RTXDebug::Printf("Bulk munging complete.\n");
    return rc;
}

MungeOp *M_FindMunge(ClusterID destCluster, const Playlist *destPrev, SampleNumber fadeSize, err::Code *result)
{
    mungeOwner.Assert();
    err::Code local = err::NoError;
    err::Code *rc = result ? result : &local;
    *rc = err::NoError;
    // Cluster 0 would render over the start of the disk.
    if (!RTX_CHECK(destCluster.ID() != 0)) {
        *rc = err::InvalidCluster;
        return nullptr;
    }
    EnsureQueue();
    for (unsigned int i = 0; i < M_MungeCount; ++i) {
        MungeOp &op = M_Munges[i];
        if (op.dest.Cluster().ID() == destCluster.ID())
            return &op;
        for (int b = 0; b < std::min<int>(op.blockCount, MungeOp::MAX_SRC_CLUSTERS); ++b)
            RTX_ASSERT(op.blocks[b].src.Cluster().ID() != destCluster.ID());
    }
    return NewMunge(destCluster, destPrev, fadeSize, rc);
}

Munge *M_FindBlock(ClusterID destCluster, const Playlist *destPrev, SampleNumber fadeSize, ClusterID srcCluster,
                   const Playlist *srcPrev, SampleNumber srcStart, SampleNumber srcEnd, err::Code *result)
{
    mungeOwner.Assert();
    err::Code local = err::NoError;
    err::Code *rc = result ? result : &local;
    *rc = err::NoError;
    const bool destOk = RTX_CHECK(destCluster.ID() != 0);
    const bool srcOk = RTX_CHECK(srcCluster.ID() != 0);
    if (!destOk || !srcOk) {
        *rc = err::InvalidCluster;
        return nullptr;
    }
    EnsureQueue();
    MungeOp *munge = nullptr;
    for (unsigned int i = 0; i < M_MungeCount && !munge; ++i) {
        MungeOp &op = M_Munges[i];
        if (op.dest.Cluster().ID() == destCluster.ID()) {
            munge = &op;
            break;
        }
        for (int b = 0; b < std::min<int>(op.blockCount, MungeOp::MAX_SRC_CLUSTERS); ++b)
            RTX_ASSERT(op.blocks[b].src.Cluster().ID() != destCluster.ID());
        if (op.dest.Cluster().ID() == srcCluster.ID()) {
            // The source is still to be rendered: write it first, keeping
            // the newest operation when it is this block's destination.
            unsigned int count = M_MungeCount;
            if (M_Munges[M_MungeCount - 1].dest.Cluster().ID() == destCluster.ID())
                --count;
            err::Code flushed = MungeQueue::BulkMunge(count);
            if (flushed != 0) {
                *rc = flushed;
                return nullptr;
            }
            return M_FindBlock(destCluster, destPrev, fadeSize, srcCluster, srcPrev, srcStart, srcEnd, rc);
        }
    }
    if (!munge)
        munge = NewMunge(destCluster, destPrev, fadeSize, rc);
    if (!munge)
        return nullptr;
    if (!RTX_CHECK(munge->blockCount < MungeOp::MAX_SRC_CLUSTERS)) {
        // A ninth source would take the eighth's place and lose it.
        *rc = err::AudioOverlaps;
        return nullptr;
    }
    Munge *block = &munge->blocks[munge->blockCount];
    std::memset(static_cast<void *>(block), 0, sizeof *block);
    block->src = Playlist(srcCluster, (unsigned long)(long long)srcStart,
                          (unsigned long)(long long)EditBoundaryUp(SampleNumber((long long)srcEnd + 1)));
    if (srcPrev)
        block->srcPrev = *srcPrev;
    block->in = NoRamp();
    block->out = NoRamp();
    block->offset = 0;
    ++munge->blockCount;
    return block;
}

namespace {

// The block a chunk of MungeOut or MungeIn fills: with both clusters valid,
// the block of the chunk in the destination cluster's operation (found or
// added), entering it destOffset samples in. Null with *rc set when a
// cluster is invalid or the operation has no room.
Munge *ChunkBlock(const MungeDest &dest, const MungeChunk &chunk, err::Code *rc)
{
    *rc = CheckClusters(dest, chunk);
    if (*rc != 0)
        return nullptr;
    Munge *block = M_FindBlock(dest.audioFile->RawAudioCluster(dest.cluster), dest.prev, dest.fadeSize,
                               chunk.audioFile->RawAudioCluster(chunk.cluster), chunk.prev,
                               chunk.startSample - chunk.clusterStart, chunk.endSample - chunk.clusterStart, rc);
    if (block)
        block->offset = -int32_t(chunk.destOffset);
    return block;
}

}  // namespace

err::Code MungeQueue::MungeOut(const MungeDest &dest, const MungeChunk &chunk)
{
    CheckChunk(dest, chunk, chunk.out);
    const int32_t step = FadeOutStep(chunk.out.time);
    err::Code rc = err::NoError;
    Munge *block = ChunkBlock(dest, chunk, &rc);
    if (!block)
        return rc;
    SetChunkRamp(&block->out, chunk.out.start, chunk.out.time, chunk.startSample, kUnityGain, step,
                 "srcOutFadeTime != 0");
    if (Valid(chunk.in.start) && chunk.endSample >= chunk.in.start) {
        // The fade-in starts in this chunk too: a block of its own.
        MungeChunk fadeIn = chunk;
        fadeIn.out = FadeSpan{SampleNumber::Invalid(), SampleNumber::Invalid(), (unsigned long)-1};
        return MungeIn(dest, fadeIn);
    }
    return err::NoError;
}

err::Code MungeQueue::MungeIn(const MungeDest &dest, const MungeChunk &chunk)
{
    CheckChunk(dest, chunk, chunk.in);
    const int32_t step = FadeInStep(chunk.in.time);
    err::Code rc = err::NoError;
    Munge *block = ChunkBlock(dest, chunk, &rc);
    if (!block)
        return rc;
    if (chunk.in.end >= chunk.startSample)
        SetChunkRamp(&block->in, chunk.in.start, chunk.in.time, chunk.startSample, 0, step, "srcInFadeTime != 0");
    if (Valid(chunk.out.start) && chunk.endSample >= chunk.out.start && chunk.out.time != 0)
        block->out =
            Ramp((long long)chunk.out.start - (long long)chunk.startSample, kUnityGain, FadeOutStep(chunk.out.time));
    return err::NoError;
}

err::Code MungeQueue::MungeSilence(const MungeDest &dest)
{
    if (!RTX_CHECK(dest.audioFile))
        return err::InvalidCluster;
    if (!dest.audioFile->IsValidCluster(dest.cluster)) {
        AssertFailedLine("destAudioFile->IsValidCluster( destCluster )", __FILE__, __LINE__, 0);
        return err::InvalidCluster;
    }
    err::Code rc = err::NoError;
    M_FindMunge(dest.audioFile->RawAudioCluster(dest.cluster), dest.prev, dest.fadeSize, &rc);
    return rc;
}

long MungeQueue::MungeSpaceRequired(int count, FileVolume *volume, SampleNumber length)
{
    if (!volume)
        return 0;
    long long clusters = RegionList::MaxClustersCreated();
    if ((long long)length != 0) {
        clusters = RegionList::MaxClustersCreated() / 3;
        const long long spc = (long long)volume->SamplesPerCluster();
        if (spc == 0 || (long long)length / spc > clusters)
            count = 0;
    }
    const long long kilobytes = (long long)count * clusters * (long long)volume->BytesPerCluster() / 1024;
    return long(int32_t(kilobytes));
}

int MungeQueue::ForceCreateFile() { return forceCreateFile; }
int MungeQueue::ForceCreateFile(int on) { return forceCreateFile = on; }
int MungeQueue::HandleWaveClusters() { return handleWaveClusters; }
int MungeQueue::HandleWaveClusters(int on) { return handleWaveClusters = on; }

unsigned int MungeQueue::PendingMunges()
{
    mungeOwner.Assert();
    return M_MungeCount;
}

const MungeOp *MungeQueue::PendingMunge(unsigned int index)
{
    mungeOwner.Assert();
    return M_Munges && index < M_MungeCount ? &M_Munges[index] : nullptr;
}
