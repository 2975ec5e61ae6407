// The list of (file number, file name) pairs of a flattened or exported
// project, and its record form in archives: a "FileList" record with the
// "FileCount", then one "FileMap" record ("FileID", "FileName") per entry.
// Numbers given automatically count up from 2. No lock: one map serves one
// export or import.
#pragma once

#include "rtx/ErrorCodes.h"
#include "util/CDList.h"

class FileStream;

class CExportFileData : public CDListNode {
public:
    CExportFileData(const char *name, int fileID);
    ~CExportFileData() override;
    CExportFileData(const CExportFileData &) = delete;
    CExportFileData &operator=(const CExportFileData &) = delete;

    const char *FileName() const { return fileName; }
    int FileID() const { return fileID; }

private:
    char *fileName;
    int fileID;
};

class FlatMap {
public:
    // Names held by a "FileName" field, the terminator included.
    static constexpr int kNameSize = 32;

    FlatMap() = default;
    ~FlatMap() { Reset(); }
    FlatMap(const FlatMap &) = delete;
    FlatMap &operator=(const FlatMap &) = delete;

    void Reset() { list.empty(); }
    // Appends a copy of the name; id 0 takes the last id + 1. err::NoError,
    // or err::NoMemory when memory runs out.
    err::Code AddFile(const char *name, int fileID);
    // Null when no entry has the id.
    const char *LookupFileName(int fileID) const;
    // 0 when no entry has the name (compared byte for byte).
    int LookupFileID(const char *name) const;
    // The last entry's id; 1 for an empty list.
    int GetLastFileID() const;
    int GetEntryCount() const { return list.numberOfItems(); }

    // The text records; the first failure is the result.
    err::Code Export(FileStream *stream) const;
    err::Code Import(FileStream *stream);

private:
    CDList<CExportFileData> list;
};
