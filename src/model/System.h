// The per-disk system record: the disk's cluster size, its project
// directory, its list of flattened files, the current edit parameters and
// the edit clipboard. The controller owns the live record and saves it as
// the disk's "SYSTEM" file (file version 296) in both forms.
#pragma once

#include <cstdint>

#include "model/ChannelMask.h"
#include "rtx/ErrorCodes.h"

class Clipboard;
class ClusterMap;
class FileID;
class FileMap;
class FileStream;
class FlatArray;
class NPEData;
class ProjectArray;
class RegionList;

class System {
public:
    static constexpr int kVersion = 296;

    // Makes the four owned objects; the numbers become 0.
    System();
    ~System();
    System(const System &) = delete;
    System &operator=(const System &) = delete;
    // Exchanges every field with `other`: a record read aside takes the
    // place of this one while callers keep their pointer to this record.
    void Swap(System &other) noexcept;

    ProjectArray *Projects() { return projects; }
    FlatArray *Flats() { return flats; }
    NPEData *NPE() const { return npe; }
    Clipboard *Clip() const { return clip; }
    unsigned long ClusterSize() const { return clusterSize; }
    void ClusterSize(unsigned long size) { clusterSize = uint32_t(size); }

    // Record forms: 0 or the first non-zero status. The binary reader takes
    // file versions 289 to 296 (2 otherwise); a file that ends after the
    // first clipboard loads.
    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

    err::Code Map(FileMap *map);
    void ShareAllFiles(FileMap *map);
    int IsFileUsed(const FileID &file) const;
    // Marks the clipboard's clusters whichever project filled it (`project`
    // is the project being reclaimed); 0 or the first failure.
    err::Code MarkRegions(ClusterMap *map, int project) const;

    // The physical tracks whose entry of a 48-entry list array is set.
    static PhysicalChannelMask TrackMask(RegionList *const *lists);
    // The clipboard's tracks, with the linked slave's clip tracks brought in
    // by the link when it broadcasts.
    PhysicalChannelMask ClipMask() const;

private:
    // The "System" record's own fields in file order (System.cpp).
    template <class V>
    void Visit(V &v);

    ProjectArray *projects;
    FlatArray *flats;
    NPEData *npe;
    Clipboard *clip;
    uint32_t clusterSize = 0;
    uint32_t unused2 = 0;
    uint32_t unused3 = 0;
    uint32_t unused4 = 0;
};
