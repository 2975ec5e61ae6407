/*
 * Keeps a recording group supplied with clusters by sending a reserved batch and then reserving
 * the next. MoreClusts sends what the previous FillCache gathered, so the cache has to be filled
 * before a request comes. A failed send returns before the refill and keeps the batch.
 */
#include "engine/ClusterStream.h"

#include "engine/RI8.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

static_assert(sizeof(ClusterID) == 4, "the cache is an array of 32-bit cluster words");

ClusterStream::ClusterStream() : clusters(new ClusterID[kCacheSize]) {}

ClusterStream::~ClusterStream() { delete[] clusters; }

err::Code ClusterStream::MoreClusts(int clear)
{
    // The reserved clusters go back first, then the cache is rebuilt, so the fresh list does not
    // carry returned ones.
    if (clear) {
        if (volume)
            (void)volume->ReclaimReservedClusters(0);  // a kept reservation is freed at the next mount
        FillCache();
    }
    if (MORVA_clusterDebug & (1 << (group & 31))) {
        if (clear)
            Printf("MoreClusters(%d): CLEAR ALL\n", group);
        for (int i = 0; i < kCacheSize; ++i)
            Printf("MoreClusters(%d): CLUSTER=%08lxH\n", group, clusters[i].ID());
    }
    err::Code rc = theRI8 ? theRI8->SendMoreClusters(group, clusters, clear) : err::NoError;
    if (rc != 0) {
        Printf("MoreClusters(%d): [%04xH] Can't send more clusters!\n", group, unsigned(rc));
        return rc;
    }
    FillCache();
    return err::NoError;
}

void ClusterStream::FillCache()
{
    // Zeroed first because the loop below may stop early, and old entries would then be sent
    // again.
    for (int i = 0; i < kCacheSize; ++i)
        clusters[i] = 0ul;
    if (volume) {
        for (int i = 0; i < kCacheSize; ++i) {
            // Into the reserve only while the engine still calls the
            // group's volume usable.
            if (theRI8 && volume->FreeKBytes(1) <= theRI8->ReservedDiskSpace(volume) &&
                theRI8->GetBestVolume(group) < 0)
                break;
            clusters[i] = volume->ReservedAudioCluster();
        }
    }
    // Only the first entry is tested: a refill that stops after ten clusters leaves the flag 0,
    // while one without a volume sets it.
    fullFlag = clusters[0].ID() == 0 ? 1 : 0;
}
