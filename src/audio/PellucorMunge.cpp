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
    const uint32_t L = uint32_t(clusterSamples);
    const uint32_t q = L / uint32_t(divisor);
    const uint32_t E1 = L - uint32_t(divisor);
    const uint32_t E2 = L - L / q;

    std::vector<uint32_t> block(kMungeBlockWords, 0);
    OverlapClusterCache cache;
    if (!cache.IsValid())
        return err::NoMemory;
    unsigned short next = 0;
    while (next < count) {
        BlockWriter out(block);
        out.Start();
        cache.Reset();
        int slots = 0, packed = 0;
        long disk = -1;
        for (unsigned short i = next; i < count; ++i) {
            const MungeOp &op = ops[i];
            const long opDisk = long(op.dest.Cluster().DiskID());
            if (disk >= 0 && opDisk != disk)
                break;
            const int n = op.blockCount;
            const int cost = n == 0 ? 2 : n + cache.ExtraCount(&op, L, base) + 1;
            if (slots + cost > kMungeSlots)
                break;
            disk = opDisk;
            slots += cost;
            ++packed;

            const ClusterID dest = op.dest.Cluster();
            const int first = cache.Add(dest);
            const size_t header = out.At();
            out.Put(uint32_t(ClusterIDLo(dest)));
            out.Put(uint32_t(ClusterIDHi(dest)));
            out.Put(0);  // entries, filled in below
            out.Put(kNoLink);
            out.Put(E1);
            int entries = 0;
            if (n == 0) {
                cache.Add(dest);
                out.Put(uint32_t(ClusterIDLo(dest)));
                out.Put(uint32_t(ClusterIDHi(dest)));
                out.Put(kNoLink);
                out.Put(E2);
                for (int z = 0; z < 9; ++z)
                    out.Put(0);
                out.Set(header + 2, 1);
                continue;
            }
            if (!op.destPrev.IsSilent()) {
                const ClusterID u = op.destPrev.Cluster();
                int link = cache.Find(u, 0);
                if (link < 0) {
                    link = cache.Add(u);
                    out.Load(u, E1);
                    ++entries;
                }
                out.Set(header + 3, uint32_t(link));
            }
            const Pos O = Pos(op.dest.OutSample());
            for (int s = 0; s < n; ++s) {
                const Munge &m = op.blocks[s];
                const Pos I = Pos(base) + Pos(m.src.InSample());
                const Pos J = Pos(base) + Pos(m.src.OutSample()) - 1;
                const bool crosses = MungeSourceCrosses(op, s, L, base);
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
                const ClusterID src = m.src.Cluster();
                const int S = cache.Add(src);
                const size_t entry = out.At();
                for (uint32_t v : {uint32_t(ClusterIDLo(src)), uint32_t(ClusterIDHi(src)), kNoLink, E2, W(start),
                                   W(pos), W(c1), W(gainIn), W(m.in.step), W(c2), W(c3), W(gainOut), W(m.out.step)})
                    out.Put(v);
                ++entries;

                if (!m.srcPrev.IsSilent()) {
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
                }

                if (crosses && m.srcNext.IsSilent()) {
                    Printf(Tovel_overlapDebugFlag != 0,
                           "Overlap: source %08lx crosses its cluster end with no continuation\n",
                           (unsigned long)src.ID());
                } else if (crosses) {
                    // The part beyond L, from the start of the next cluster.
                    Pos pos2 = p, start2 = 0;
                    const Pos limit2 = J - (L - 1);
                    Pos in2 = gainIn, out2 = gainOut, k1 = 0;
                    if (fadeIn && fadeInEnd >= L) {
                        if (A > L) {
                            pos2 += A - L;
                            start2 += A - L;
                        }
                        if (A < L)
                            in2 = std::min<Pos>(kUnity, in2 + (L - A) * Pos(m.in.step));
                        k1 = Room(O - pos2, limit2 - start2, RiseLength(in2, m.in.step));
                    }
                    const Pos entryPos = pos2;
                    Pos runPos = pos2 + k1, runStart = start2 + k1;
                    const Pos bodyEnd = fadeOut ? B - 1 : J;
                    Pos k2 = 0;
                    if (bodyEnd >= L) {
                        k2 = bodyEnd - L + 1;
                        runPos += k2;
                        runStart += k2;
                    }
                    Pos k3 = 0;
                    if (fadeOut && B + FallLength(gainOut, m.out.step) - 1 >= L) {
                        if (B < L)
                            out2 = std::max<Pos>(0, out2 - (L - B) * -Pos(m.out.step));
                        k3 = Room(O - runPos, limit2 - runStart, FallLength(out2, m.out.step));
                    }
                    const ClusterID c = m.srcNext.Cluster();
                    cache.Add(c);
                    for (uint32_t v : {uint32_t(ClusterIDLo(c)), uint32_t(ClusterIDHi(c)), uint32_t(S), E2, W(start2),
                                       W(entryPos), W(k1), W(in2), W(m.in.step), W(k2), W(k3), W(out2), W(m.out.step)})
                        out.Put(v);
                    ++entries;
                }
            }
            out.Set(header + 2, uint32_t(entries));
        }
        // Close the block and send it to the disk's card.
        const size_t words = std::min(out.At(), block.size());
        block[0] = uint32_t(words);
        block[1] = CmdMunge;
        block[2] = uint32_t(packed);
        if (Tovel_overlapDebugFlag) {
            cache.Dump();
            for (size_t i = 0; i < words; ++i)
                Printf("%08x%s", unsigned(block[i]), (i % 8 == 7 || i + 1 == words) ? "\n" : " ");
        }
        const int card = tovelCount > 1 ? int(disk % tovelCount) : 0;
        uint32_t reply = 0;
        err::Code rc = SendCommand(block.data(), &reply, card, kDefaultCommandSeconds);
        next = (unsigned short)(next + packed);
        if (rc != err::NoError)
            return rc;
    }
    return err::NoError;
}
