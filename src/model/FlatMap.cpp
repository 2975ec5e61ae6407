/*
 * Keeps file numbers and names in a list and moves them to and from archive records. AddFile is
 * the one way in, also for Import, so numbering and memory failures are handled in one place.
 * Lookups walk from the head and return the first match, so the earlier of two duplicates wins.
 * Import appends to what the list already holds, and entries read before a failure stay.
 */
#include "model/FlatMap.h"

#include <cstring>
#include <new>

#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

CExportFileData::CExportFileData(const char *name, int fileID) : fileName(nullptr), fileID(fileID)
{
    // A null name is stored as an empty string, so a null fileName afterwards means only that the
    // allocation failed.
    if (!name)
        name = "";
    size_t n = std::strlen(name);
    fileName = new (std::nothrow) char[n + 1];
    if (fileName)
        std::memcpy(fileName, name, n + 1);
}

CExportFileData::~CExportFileData() { delete[] fileName; }

err::Code FlatMap::AddFile(const char *name, int fileID)
{
    // Continues from the tail entry, not the highest number: after 7 and then 3, the next is 4.
    if (fileID == 0)
        fileID = GetLastFileID() + 1;
    auto *entry = new (std::nothrow) CExportFileData(name, fileID);
    // Either the entry or its name copy may have failed; delete accepts null, so one path covers
    // both.
    if (!entry || !entry->FileName()) {
        delete entry;
        RTXDebug::Printf("FlatMap::AddFile: Not enough free ram to add file");
        return err::NoMemory;
    }
    list.addToTail(entry);
    return err::NoError;
}

const char *FlatMap::LookupFileName(int fileID) const
{
    for (CExportFileData *e = list.peekHead(); e; e = list.next(e))
        if (e->FileID() == fileID)
            return e->FileName();
    return nullptr;
}

int FlatMap::LookupFileID(const char *name) const
{
    if (!name)
        return 0;
    for (CExportFileData *e = list.peekHead(); e; e = list.next(e))
        if (std::strcmp(e->FileName(), name) == 0)
            return e->FileID();
    return 0;
}

int FlatMap::GetLastFileID() const
{
    const CExportFileData *last = list.peekTail();
    return last ? last->FileID() : 1;
}

err::Code FlatMap::Export(FileStream *stream) const
{
    if (!stream)
        return err::FileNotFound;
    FieldWriter w(stream, false);
    int count = GetEntryCount();
    w.Header("FileList");
    w.Num(count, "FileCount", 0);
    for (CExportFileData *e = list.peekHead(); e && w.Status() == 0; e = list.next(e)) {
        int id = e->FileID();
        char name[kNameSize] = {};
        // Copying at most 31 characters into the zeroed buffer keeps the terminator; longer names
        // are cut in the archive only.
        std::strncpy(name, e->FileName(), kNameSize - 1);
        w.Header("FileMap");
        w.Num(id, "FileID", 0);
        w.Text(name, kNameSize, "FileName");
    }
    return w.Status();
}

err::Code FlatMap::Import(FileStream *stream)
{
    if (!stream)
        return err::FileNotFound;
    FieldReader r(stream, false, int(stream->FileVersion()));
    int count = 0;
    r.Header("FileList");
    r.Num(count, "FileCount", 0);
    for (int i = 0; i < count && r.Status() == 0; ++i) {
        int id = 0;
        char name[kNameSize] = {};
        r.Header("FileMap");
        r.Num(id, "FileID", 0);
        r.Text(name, kNameSize, "FileName");
        name[kNameSize - 1] = 0;
        // A "FileMap" record that is not there reads as defaults, and so
        // does every one after it: an entry with neither id nor name ends
        // the list as corrupt, or a count far beyond the records would add
        // empty entries until memory runs out.
        if (r.Status() == 0 && id == 0 && name[0] == 0) {
            RTXDebug::Printf("FlatMap: entry %d of %d is missing\n", i + 1, count);
            r.Fail(err::DataCorrupted);
        }
        // An id of 0 with a name passes the check above and is numbered by AddFile. A failed add
        // ends the loop through the status.
        if (r.Status() == 0)
            r.Fail(AddFile(name, id));
    }
    return r.Status();
}
