// Record forms of the track configuration.
#include <cstdio>

#include "file/FileStream.h"
#include "model/TrackConfig.h"

// The masks, new groups and flag are not stored, because Import rebuilds them from the groups.
err::Code TrackConfig::Export(FileStream *s) const
{
    err::Code status = s->WriteHeader("TrackConfig");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(clusterSize_), "ClusterSize");
    for (int t = 0; status == 0 && t < kTracks; ++t) {
        char key[16];
        std::snprintf(key, sizeof key, "Track%02dGroup", t);
        // A negative group passes through as its 32-bit pattern: -1 is written as 4294967295, and
        // Import's cast turns it back into -1.
        status = s->Write(static_cast<unsigned long>(uint32_t(group_[t])), key);
    }
    for (int i = 0; status == 0 && i < 4; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Unused%d", i + 1);
        status = s->Write(static_cast<unsigned long>(unused_[i]), key);
    }
    return status;
}

err::Code TrackConfig::Import(FileStream *s)
{
    err::Code status = s->ReadHeader("TrackConfig");
    unsigned long v = 0;
    if (status == 0)
        status = s->Read(&v, "ClusterSize", 0UL, 0);
    if (status == 0)
        clusterSize_ = uint32_t(v);
    // A missing group key puts eight tracks in each group.
    for (int t = 0; status == 0 && t < kTracks; ++t) {
        char key[16];
        std::snprintf(key, sizeof key, "Track%02dGroup", t);
        // The fallback gives track 0 group 0 and track 47 group 5.
        status = s->Read(&v, key, static_cast<unsigned long>(t / 8), 0);
        if (status == 0)
            group_[t] = int32_t(v);
    }
    for (int i = 0; status == 0 && i < 4; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Unused%d", i + 1);
        status = s->Read(&v, key, 0UL, 0);
        if (status == 0)
            unused_[i] = uint32_t(v);
    }
    // Runs after a failure too: if reading stops at track 10, tracks 0 to 9 are already replaced,
    // and the map must match that mixture.
    InitMap(kTracks, 0);
    return status;
}

err::Code TrackConfig::Write(FileStream *s) const
{
    unsigned char image[kImageSize];
    WriteImage(image);
    return s->Write(static_cast<const void *>(image), kImageSize);
}

err::Code TrackConfig::Read(FileStream *s)
{
    unsigned char image[kImageSize];
    // Fills the buffer with the current state before reading. If the read fails, the buffer is
    // dropped and the groups stay as they were.
    WriteImage(image);
    err::Code status = s->Read(static_cast<void *>(image), kImageSize);
    if (status == 0)
        ReadImage(image);
    else
        InitMap(kTracks, 0);  // a short record changes no group
    return status;
}
