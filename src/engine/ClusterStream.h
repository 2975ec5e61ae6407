// The cluster stream of one disk group: it finds free clusters on the
// group's volume for recording and hands them to the engine as the card asks
// for more. The allocation comes with the engine's audio files; until then a
// stream keeps its group and volume and has no clusters to give.
#pragma once

class FileVolume;

class ClusterStream {
public:
    ClusterStream() = default;
    ~ClusterStream() = default;
    ClusterStream(const ClusterStream &) = delete;
    ClusterStream &operator=(const ClusterStream &) = delete;

    void Group(int group) { this->group = group; }
    int Group() const { return group; }
    // Binds the stream to a volume (null unbinds); forgets cached clusters.
    void Volume(FileVolume *volume);
    FileVolume *GetVolume() const { return volume; }
    // Forgets the clusters it had cached.
    void Reset() { full = false; }
    // Produces free clusters and hands them to the engine; 0 or an error
    // code. Without a volume there is nothing to give: the stream is full.
    int MoreClusts(int count);
    // No more free clusters.
    bool FullFlag() const { return full; }

private:
    int group = 0;
    FileVolume *volume = nullptr;
    bool full = false;
};
