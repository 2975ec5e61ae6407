/*
 * Keeps clusters in a fixed array and works out how many more an op would add to them. Add fills
 * the next slot and Find scans the filled ones; ExtraCount only reads the list, asking
 * MungeSourceCrosses which sources need their continuation. The count alone tells which slots are
 * live.
 */
#include "audio/OverlapClusterCache.h"

#include "audio/MungeOp.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

OverlapClusterCache::OverlapClusterCache() : clusters(new ClusterID[kSlots]) {}

int OverlapClusterCache::Add(const ClusterID &cluster)
{
    // Duplicates are not looked for; a caller that wants one entry per cluster calls Find first.
    if (count >= kSlots)
        return -1;
    clusters[count] = cluster;
    return count++;
}

int OverlapClusterCache::Find(const ClusterID &cluster, int from) const
{
    for (int i = from < 0 ? 0 : from; i < count; ++i)
        if (clusters[i] == cluster)
            return i;
    return -1;
}

bool MungeSourceCrosses(const MungeOp &op, int source, unsigned long clusterSamples, int base)
{
    const Munge &m = op.blocks[source];
    // Signed 64-bit values keep a negative base or difference from wrapping in the comparisons.
    const long long L = (long long)clusterSamples;
    const long long I = (long long)base + (long long)m.src.InSample();
    const long long J = (long long)base + (long long)m.src.OutSample() - 1;
    const long long O = (long long)op.dest.OutSample();
    // J is the last sample read: with 1000-sample clusters and base 0, an out sample of 1000 gives
    // J = 999 and stays inside, while 1001 can cross. The base cancels out of J - I.
    return L <= J && J - I - m.offset < O;
}

int OverlapClusterCache::ExtraCount(const MungeOp *op, unsigned long clusterSamples, int base) const
{
    if (!op)
        return 0;
    int extra = 0;
    auto note = [&](const char *what, const ClusterID &c) {
        ++extra;
        Printf(Tovel_overlapDebugFlag != 0, "Overlap: extra %s cluster %08lx\n", what, (unsigned long)c.ID());
    };
    const ClusterID under = op->destPrev.Cluster();
    if (!op->destPrev.IsSilent() && Find(under, 0) < 0)
        note("underlay", under);
    const int n = op->blockCount > MungeOp::MAX_SRC_CLUSTERS ? MungeOp::MAX_SRC_CLUSTERS : op->blockCount;
    for (int s = 0; s < n; ++s) {
        const Munge &m = op->blocks[s];
        const ClusterID u = m.srcPrev.Cluster();
        if (!m.srcPrev.IsSilent() && Find(u, 0) < 0 && !(!op->destPrev.IsSilent() && u == under)) {
            bool earlier = false;
            for (int e = 0; e < s && !earlier; ++e) {
                const Munge &p = op->blocks[e];
                earlier = u == p.src.Cluster() || (!p.srcPrev.IsSilent() && u == p.srcPrev.Cluster()) ||
                          (!p.srcNext.IsSilent() && u == p.srcNext.Cluster());
            }
            if (!earlier)
                note("source underlay", u);
        }
        // Continuations are not looked up or compared, so two crossing sources sharing one count
        // it twice.
        if (!m.srcNext.IsSilent() && MungeSourceCrosses(*op, s, clusterSamples, base))
            note("continuation", m.srcNext.Cluster());
    }
    return extra;
}

void OverlapClusterCache::Dump() const
{
    for (int i = 0; i < count; ++i)
        Printf("%08lx%s", (unsigned long)clusters[i].ID(), (i % 8 == 7 || i + 1 == count) ? "\n" : " ");
}
