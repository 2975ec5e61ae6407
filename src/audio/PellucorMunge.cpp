// The classic and Plus cards' crossfade render blocks (command 18). Each
// block names the clusters the card loads into its cache (at most 32) and,
// per op, a header and its entries: a source entry says which samples of
// its cluster go where in the destination, shaped by a fade-in of c1
// samples, a body of c2 and a fade-out of c3; load entries name underlays;
// continuation entries render the part of a source beyond its cluster from
// the cluster that follows it.
//
// Entry words (13): cluster low, high, link, length, start, position, c1,
// fade-in gain, fade-in step, c2, c3, fade-out gain, fade-out step. Header
// words (5): destination low, high, entries, underlay link, length. A link
// of -1 names nothing; -2 marks a load entry.
#include <algorithm>
#include <vector>

#include "audio/MungeOp.h"
#include "audio/OverlapClusterCache.h"
#include "audio/Pellucor.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

constexpr uint32_t kWord = 0xFFFFFF;
constexpr uint32_t kNoLink = 0xFFFFFFFFu;
constexpr uint32_t kLoad = 0xFFFFFFFEu;
constexpr uint32_t kUnity = 0x7FFFFF;
constexpr uint32_t kEndless = 0x7FFFFFFF;

// Positions are worked out wide and signed: a fade that starts before its
// source or a run with no room left is an empty run, never a wrapped one.
using Pos = long long;

Pos Room(Pos a, Pos b, Pos c) { return std::max<Pos>(0, std::min({a, b, c})); }

// A ramp's gain within 0 and unity, as the card starts it.
Pos Gain(uint32_t gain) { return std::clamp<Pos>(int32_t(gain), 0, kUnity); }

// Samples a ramp takes to reach unity from its gain (fade-in) or 0 from it
// (fade-out); a step that never gets there is endless.
Pos RiseLength(Pos gain, int32_t step) { return step > 0 ? (kUnity - gain) / step + 1 : kEndless; }
Pos FallLength(Pos gain, int32_t step) { return step < 0 ? gain / -Pos(step) + 1 : kEndless; }

uint32_t W(Pos v) { return uint32_t(v) & kWord; }

class BlockWriter {
public:
    explicit BlockWriter(std::vector<uint32_t> &b) : block(b) {}
    size_t At() const { return w; }
    void Start() { w = 3; }
    void Put(uint32_t v)
    {
        if (w < block.size())
            block[w] = v;
        ++w;
    }
    void Set(size_t at, uint32_t v)
    {
        if (at < block.size())
            block[at] = v;
    }
    void Load(const ClusterID &c, uint32_t length)
    {
        Put(uint32_t(Tovel::ClusterIDLo(c)));
        Put(uint32_t(Tovel::ClusterIDHi(c)));
        Put(kLoad);
        Put(length);
        for (int i = 0; i < 9; ++i)
            Put(0);
    }

private:
    std::vector<uint32_t> &block;
    size_t w = 3;
};

// The measures of every block of one job: the cluster's samples L, the
// length word of a header (E1) and of an entry (E2), and the offset of
// every source position.
struct MungeGeometry {
    uint32_t L;
    uint32_t E1;
    uint32_t E2;
    int base;
};

MungeGeometry Geometry(unsigned long clusterSamples, int divisor, int base)
{
    const uint32_t L = uint32_t(clusterSamples);
    const uint32_t q = L / uint32_t(divisor);
    return MungeGeometry{L, L - uint32_t(divisor), L - L / q, base};
}

// Where one source lands in its cluster: the run's start in the cluster
// and in the destination, its fade-in, body and fade-out lengths (c1, c2,
// c3), the destination position after them (p), and the ramps' points the
// continuation into the next cluster starts from.
struct SourceRun {
    Pos start = 0, pos = 0;
    Pos c1 = 0, c2 = 0, c3 = 0;
    Pos p = 0;
    bool fadeIn = false, fadeOut = false;
    Pos gainIn = 0, gainOut = 0;
    Pos A = 0, fadeInEnd = -1, B = kEndless;
};

SourceRun PlanSourceRun(const Munge &m, Pos I, Pos J, Pos O, uint32_t L)
{
    const Pos limit = std::min<Pos>(L, J + 1);
    Pos start = I, pos = 0;
    if (m.offset > 0)
        start = I + m.offset;
    else
        pos = -Pos(m.offset);

    const bool fadeIn = m.in.Present();
    const Pos gainIn = Gain(m.in.gain), gainOut = Gain(m.out.gain);
    Pos c1 = 0, cur = start, p = pos, A = 0, fadeInEnd = -1;
    if (fadeIn) {
        A = I + m.in.start;
        const Pos len = RiseLength(gainIn, m.in.step);
        fadeInEnd = A + len - 1;
        if (start < A) {
            pos += A - start;
            start = A;
        }
        c1 = start < L ? Room(O - pos, limit - start, len) : 0;
        cur = start + c1;
        p = pos + c1;
    }
    const bool fadeOut = m.out.Present();
    const Pos B = fadeOut ? I + m.out.start : kEndless;
    Pos c2 = 0;
    if (cur < L) {
        c2 = Room(B - cur, O - p, limit - cur);
        cur += c2;
        p += c2;
    }
    Pos c3 = 0;
    if (fadeOut && B < L) {
        c3 = Room(O - p, limit - cur, FallLength(gainOut, m.out.step));
        cur += c3;
        p += c3;
    }
    return SourceRun{start, pos, c1, c2, c3, p, fadeIn, fadeOut, gainIn, gainOut, A, fadeInEnd, B};
}

// The op's underlay: linked to the cluster already in the cache, else
// loaded by an entry of its own. The entries added.
int LinkDestUnderlay(BlockWriter &out, OverlapClusterCache &cache, const MungeOp &op, size_t header, uint32_t E1)
{
    if (op.destPrev.IsSilent())
        return 0;
    int entries = 0;
    const ClusterID u = op.destPrev.Cluster();
    int link = cache.Find(u, 0);
    if (link < 0) {
        link = cache.Add(u);
        out.Load(u, E1);
        ++entries;
    }
    out.Set(header + 3, uint32_t(link));
    return entries;
}

// A source's own underlay, looked for among this op's clusters first. The
// entries added.
int LinkSourceUnderlay(BlockWriter &out, OverlapClusterCache &cache, const Munge &m, size_t entry, int first,
                       uint32_t E2)
{
    if (m.srcPrev.IsSilent())
        return 0;
    int entries = 0;
    const ClusterID u = m.srcPrev.Cluster();
    int link = cache.Find(u, first);
    if (link < 0)
        link = cache.Find(u, 0);
    if (link < 0) {
        link = cache.Add(u);
        out.Load(u, E2);
        ++entries;
    }
    out.Set(entry + 2, uint32_t(link));
    return entries;
}

// The part of a source beyond L, rendered from the start of the next
// cluster with the ramps carried on from where they stood at L.
void WriteContinuation(BlockWriter &out, OverlapClusterCache &cache, const Munge &m, const SourceRun &r, int S, Pos J,
                       Pos O, const MungeGeometry &g)
{
    const uint32_t L = g.L;
    Pos pos2 = r.p, start2 = 0;
    const Pos limit2 = J - (L - 1);
    Pos in2 = r.gainIn, out2 = r.gainOut, k1 = 0;
    if (r.fadeIn && r.fadeInEnd >= L) {
        if (r.A > L) {
            pos2 += r.A - L;
            start2 += r.A - L;
        }
        if (r.A < L)
            in2 = std::min<Pos>(kUnity, in2 + (L - r.A) * Pos(m.in.step));
        k1 = Room(O - pos2, limit2 - start2, RiseLength(in2, m.in.step));
    }
    const Pos entryPos = pos2;
    Pos runPos = pos2 + k1, runStart = start2 + k1;
    const Pos bodyEnd = r.fadeOut ? r.B - 1 : J;
    Pos k2 = 0;
    if (bodyEnd >= L) {
        k2 = bodyEnd - L + 1;
        runPos += k2;
        runStart += k2;
    }
    Pos k3 = 0;
    if (r.fadeOut && r.B + FallLength(r.gainOut, m.out.step) - 1 >= L) {
        if (r.B < L)
            out2 = std::max<Pos>(0, out2 - (L - r.B) * -Pos(m.out.step));
        k3 = Room(O - runPos, limit2 - runStart, FallLength(out2, m.out.step));
    }
    const ClusterID c = m.srcNext.Cluster();
    cache.Add(c);
    for (uint32_t v : {uint32_t(Tovel::ClusterIDLo(c)), uint32_t(Tovel::ClusterIDHi(c)), uint32_t(S), g.E2, W(start2),
                       W(entryPos), W(k1), W(in2), W(m.in.step), W(k2), W(k3), W(out2), W(m.out.step)})
        out.Put(v);
}

// Source s of an op: its entry, its underlay and its continuation. The
// entries added.
int WriteSource(BlockWriter &out, OverlapClusterCache &cache, const MungeOp &op, int s, int first,
                const MungeGeometry &g)
{
    const Munge &m = op.blocks[s];
    const Pos O = Pos(op.dest.OutSample());
    const Pos I = Pos(g.base) + Pos(m.src.InSample());
    const Pos J = Pos(g.base) + Pos(m.src.OutSample()) - 1;
    const bool crosses = MungeSourceCrosses(op, s, g.L, g.base);
    const SourceRun r = PlanSourceRun(m, I, J, O, g.L);
    const ClusterID src = m.src.Cluster();
    const int S = cache.Add(src);
    const size_t entry = out.At();
    for (uint32_t v : {uint32_t(Tovel::ClusterIDLo(src)), uint32_t(Tovel::ClusterIDHi(src)), kNoLink, g.E2, W(r.start),
                       W(r.pos), W(r.c1), W(r.gainIn), W(m.in.step), W(r.c2), W(r.c3), W(r.gainOut), W(m.out.step)})
        out.Put(v);
    int entries = 1;
    entries += LinkSourceUnderlay(out, cache, m, entry, first, g.E2);
    if (crosses && m.srcNext.IsSilent()) {
        Printf(Tovel_overlapDebugFlag != 0, "Overlap: source %08lx crosses its cluster end with no continuation\n",
               (unsigned long)src.ID());
    } else if (crosses) {
        WriteContinuation(out, cache, m, r, S, J, O, g);
        ++entries;
    }
    return entries;
}

// An op without sources: one entry that copies the destination onto
// itself.
void WriteCopyEntry(BlockWriter &out, OverlapClusterCache &cache, const ClusterID &dest, size_t header, uint32_t E2)
{
    cache.Add(dest);
    out.Put(uint32_t(Tovel::ClusterIDLo(dest)));
    out.Put(uint32_t(Tovel::ClusterIDHi(dest)));
    out.Put(kNoLink);
    out.Put(E2);
    for (int z = 0; z < 9; ++z)
        out.Put(0);
    out.Set(header + 2, 1);
}

// One op: its header, then its entries, their count put into the header.
void WriteOp(BlockWriter &out, OverlapClusterCache &cache, const MungeOp &op, const MungeGeometry &g)
{
    const int n = op.blockCount;
    const ClusterID dest = op.dest.Cluster();
    const int first = cache.Add(dest);
    const size_t header = out.At();
    out.Put(uint32_t(Tovel::ClusterIDLo(dest)));
    out.Put(uint32_t(Tovel::ClusterIDHi(dest)));
    out.Put(0);  // entries, filled in below
    out.Put(kNoLink);
    out.Put(g.E1);
    if (n == 0) {
        WriteCopyEntry(out, cache, dest, header, g.E2);
        return;
    }
    int entries = LinkDestUnderlay(out, cache, op, header, g.E1);
    for (int s = 0; s < n; ++s)
        entries += WriteSource(out, cache, op, s, first, g);
    out.Set(header + 2, uint32_t(entries));
}

// How many ops one block took, and their disk.
struct PackedOps {
    int packed = 0;
    long disk = -1;
};

// Writes the ops from `next` on into one block while they stay on one
// disk and within the card's cache slots.
PackedOps PackOps(BlockWriter &out, OverlapClusterCache &cache, const MungeOp *ops, unsigned short next,
                  unsigned short count, const MungeGeometry &g)
{
    int slots = 0;
    PackedOps result;
    for (unsigned short i = next; i < count; ++i) {
        const MungeOp &op = ops[i];
        const long opDisk = long(op.dest.Cluster().DiskID());
        if (result.disk >= 0 && opDisk != result.disk)
            break;
        const int n = op.blockCount;
        const int cost = n == 0 ? 2 : n + cache.ExtraCount(&op, g.L, g.base) + 1;
        if (slots + cost > Pellucor::kMungeSlots)
            break;
        result.disk = opDisk;
        slots += cost;
        ++result.packed;
        WriteOp(out, cache, op, g);
    }
    return result;
}

// Closes the block: its word count, the command and the op count. The
// words used.
size_t CloseBlock(std::vector<uint32_t> &block, size_t used, int packed)
{
    const size_t words = std::min(used, block.size());
    block[0] = uint32_t(words);
    block[1] = Pellucor::CmdMunge;
    block[2] = uint32_t(packed);
    return words;
}

void DumpBlock(const OverlapClusterCache &cache, const std::vector<uint32_t> &block, size_t words)
{
    cache.Dump();
    for (size_t i = 0; i < words; ++i)
        Printf("%08x%s", unsigned(block[i]), (i % 8 == 7 || i + 1 == words) ? "\n" : " ");
}

}  // namespace

err::Code Pellucor::ComputeMungeBlock(const MungeOp *ops, unsigned short count, unsigned long clusterSamples,
                                      int divisor, int base)
{
    if (count == 0)
        return err::NoError;
    if (!ops || divisor <= 0 || clusterSamples < (unsigned long)divisor || clusterSamples > kWord)
        return err::BadValue;
    // An op of more than 8 sources never fits a block: refused before any
    // block goes out.
    for (unsigned short i = 0; i < count; ++i)
        if (ops[i].blockCount > kMaxMungeSources)
            return err::BadValue;
    const MungeGeometry g = Geometry(clusterSamples, divisor, base);
    std::vector<uint32_t> block(kMungeBlockWords, 0);
    OverlapClusterCache cache;
    if (!cache.IsValid())
        return err::NoMemory;
    unsigned short next = 0;
    while (next < count) {
        BlockWriter out(block);
        out.Start();
        cache.Reset();
        const PackedOps packed = PackOps(out, cache, ops, next, count, g);
        // Close the block and send it to the disk's card.
        const size_t words = CloseBlock(block, out.At(), packed.packed);
        if (Tovel_overlapDebugFlag)
            DumpBlock(cache, block, words);
        const int card = tovelCount > 1 ? int(packed.disk % tovelCount) : 0;
        uint32_t reply = 0;
        err::Code rc = SendCommand(block.data(), &reply, card, kDefaultCommandSeconds);
        next = (unsigned short)(next + packed.packed);
        if (rc != err::NoError)
            return rc;
    }
    return err::NoError;
}
