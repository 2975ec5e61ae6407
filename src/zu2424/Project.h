// The engine's projects as the volumes make and delete them: a project
// identifier ("<volume>:<data set>"), a display name, the file
// specs of the volumes holding it (the first is where its project
// file lives), a track count and a changed flag. This form holds what the
// volume interface uses; the project kinds, their settings and their
// OpenRI files come with the project layer.
#pragma once

#include <cstdint>

#include "zu2424/EngineTypes.h"
#include "zu2424rt/TwFIFOList.h"

class AttributeList;

// One place of a project: a volume's name, the project file's data-set name
// there, its attributes and whether the file exists yet.
class FileSpec {
public:
    // Copies both strings (null stays null); owns `attributes`.
    FileSpec(const char *volumeName, const char *dataSetName, AttributeList *attributes, unsigned char onDisk);
    virtual ~FileSpec();
    FileSpec(const FileSpec &) = delete;
    FileSpec &operator=(const FileSpec &) = delete;

    const char *GetVolumeName() const { return mVolumeName; }
    const char *GetDataSetName() const { return mDataSetName; }
    AttributeList *GetAttributeList() const { return mAttributes; }
    unsigned char OnDisk() const { return mOnDisk; }
    void SetOnDisk(unsigned char onDisk) { mOnDisk = onDisk; }

private:
    char *mVolumeName;
    char *mDataSetName;
    AttributeList *mAttributes;
    unsigned char mOnDisk;
};

// The file specs of a project, in order; owns them.
class FileSpecList : public TwFIFOList<FileSpec> {};

class mxProject {
public:
    // Copies both names; owns `spec` (when given it is the first file
    // spec).
    mxProject(const char *identifier, const char *displayName, FileSpec *spec);
    virtual ~mxProject();
    mxProject(const mxProject &) = delete;
    mxProject &operator=(const mxProject &) = delete;

    // OpenRI, in every kind.
    virtual EDLFormat GetEDLFormat() { return kEDLOpenRI; }

    const char *GetProjectId() const { return mId; }
    const char *GetDisplayName() const { return mDisplayName; }
    uint32_t GetNumTracks() const { return mTracks; }
    void SetNumTracks(uint32_t n) { mTracks = n; }
    bool IsDirty() const { return mDirty != 0; }
    void SetDirty(unsigned char dirty) { mDirty = dirty; }

    void AddFileSpec(FileSpec *spec) { mSpecs.PutTail(spec); }
    FileSpec *GetFirstFileSpec() { return mSpecs.Head(); }

private:
    char *mId;
    char *mDisplayName;
    uint32_t mTracks = 0;
    unsigned char mDirty = 0;
    FileSpecList mSpecs;
};
