// The browsing model of one volume id: which folder of the volume is shown
// and which entry is selected. The file system manager owns one per volume
// id; a browser whose VolumeID() is -1 is not in use.
#pragma once

class MorvaDirExplorer {
public:
    explicit MorvaDirExplorer(int volumeID) : volumeID(volumeID) {}
    virtual ~MorvaDirExplorer() = default;
    MorvaDirExplorer(const MorvaDirExplorer &) = delete;
    MorvaDirExplorer &operator=(const MorvaDirExplorer &) = delete;

    int VolumeID() const { return volumeID; }

protected:
    int volumeID;
};

// The browser of a native volume in one of the recorder's own drive bays.
class MorvaDirExplorerSCSI : public MorvaDirExplorer {
public:
    explicit MorvaDirExplorerSCSI(int volumeID) : MorvaDirExplorer(volumeID) {}
};
