// One cluster on one disk: the disk number in the top 4 bits, the raw
// cluster number in the low 28 bits.
#pragma once

class ClusterID {
public:
    ClusterID() = default;
    ClusterID(unsigned long v) : value(static_cast<unsigned int>(v)) {}
    ClusterID(unsigned long disk, unsigned long raw)
        : value(static_cast<unsigned int>((disk << 28) | (raw & 0x0FFFFFFFUL)))
    {
    }
    ClusterID &operator=(unsigned long v)
    {
        value = static_cast<unsigned int>(v);
        return *this;
    }
    unsigned long ID() const { return value; }
    operator unsigned long() const { return value; }
    unsigned long DiskID() const { return value >> 28; }
    unsigned long RawCluster() const { return value & 0x0FFFFFFFUL; }

private:
    unsigned int value = 0;
};
