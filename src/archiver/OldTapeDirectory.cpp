// The legacy tape directory: reading it unit by unit, compressing it to
// the file entries, and the block arithmetic of the files on tape.
#include "archiver/OldTapeDirectory.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "file/FileSystem.h"
#include "model/FileID.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

void OldTapeDirectory::Reset()
{
    // clear() leaves the capacity as it was, so giving the memory back takes a separate request.
    entries.clear();
    entries.shrink_to_fit();
}

err::Code OldTapeDirectory::Read(int volumeId)
{
    return Read([volumeId](uint8_t *buffer, unsigned long blocks) {
        return theFileSystem ? theFileSystem->ReadTapeBuffer(volumeId, buffer, blocks) : err::NoSCSIDevice;
    });
}

err::Code OldTapeDirectory::Read(const BlockReader &reader)
{
    Reset();
    err::Code result;
    try {
        result = ReadUnits(reader);
    } catch (const std::bad_alloc &) {
        // Running out of memory leaves the directory empty, unlike a failed tape read, which keeps
        // the units that arrived before it.
        Reset();
        result = err::NoMemory;
    }
    if (result != err::NoError)
        RTXDebug::Printf("OldTapeDir::Read() [%s]\n", ErrorText(result));
    else
        Compress();
    return result;
}

// Each unit is read into a buffer of its own and only then added, so the
// entries hold exactly the units the tape delivered.
err::Code OldTapeDirectory::ReadUnits(const BlockReader &reader)
{
    std::vector<DirEntry> unit(kUnitEntries);
    auto readUnit = [&]() -> err::Code {
        err::Code result = reader(unit[0].Bytes(), kUnitBlocks);
        if (result != err::NoError)
            return result;
        // Room is asked for one unit at a time because the insert alone may grow the vector by a
        // larger step, and the memory held is meant to follow the units read.
        entries.reserve(entries.size() + kUnitEntries);
        entries.insert(entries.end(), unit.begin(), unit.end());
        return err::NoError;
    };
    err::Code result = readUnit();
    if (result != err::NoError)
        return result;
    // The next unit can make the vector reallocate and leave this reference dangling, so the
    // length is copied out now and self is not used after the check.
    const DirEntry &self = entries[0];
    const uint32_t length = self.Size();
    if (!self.IsSubdir() || self.IsEmpty() || length == 0 || length % kUnitBytes != 0)
        return err::DirectoryNotFound;
    // The count starts at 1 because the first unit is already in: a length of 98,304 bytes means 3
    // units, so two more reads follow.
    for (uint32_t units = length / kUnitBytes, read = 1; read < units; ++read)
        if ((result = readUnit()) != err::NoError)
            return result;
    return err::NoError;
}

void OldTapeDirectory::Compress()
{
    // Compacts in place: kept is the next slot to fill and never passes i, so no entry is
    // overwritten before it is examined. With the directory itself, A, an empty entry and B, A
    // moves from 1 to 0, B from 3 to 1, and two entries remain.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirEntry &e = entries[i];
        if (e.IsEmpty() || e.IsSubdir() || e.Size() == 0 || !e.IsValid())
            continue;
        if (kept != i)
            entries[kept] = e;
        ++kept;
    }
    entries.resize(kept);
}

const DirEntry *OldTapeDirectory::Entry(int index) const
{
    return index >= 0 && index < EntryCount() ? &entries[size_t(index)] : nullptr;
}

unsigned long OldTapeDirectory::BlockCount(const DirEntry *entry)
{
    if (!entry)
        return 0;
    // The sum is made in 64 bits because a size close to 4 GB would wrap in 32. A file of 32,769
    // bytes takes 2 units, so 128 blocks.
    const uint64_t units = (uint64_t(entry->Size()) + kUnitBytes - 1) / kUnitBytes;
    return (unsigned long)(units * kUnitBlocks);
}

unsigned long OldTapeDirectory::BlockOffset(int index) const
{
    unsigned long blocks = 0;
    // Each file is rounded up by itself: sizes of 1 and 40,000 bytes put index 2 at 64 + 128 = 192
    // blocks. The offset counts from the first file, provided Compress has already dropped the
    // directory's own entry.
    for (int i = 0; i < index && i < EntryCount(); ++i)
        blocks += BlockCount(&entries[size_t(i)]);
    return blocks;
}

int OldTapeDirectory::GroupID() const
{
    for (const DirEntry &e : entries) {
        const std::string name = e.GetFilename();
        if (name.find(".SND") == std::string::npos)
            continue;
        unsigned long id = 0;
        // The scan takes the leading hexadecimal digits and stops at the dot. The first matching
        // name decides even when it doesn't start with such a digit; the id is then 0 and later
        // names aren't tried.
        if (std::sscanf(name.c_str(), "%lx", &id) != 1)
            id = 0;
        return int(FileID(id).GroupID());
    }
    return 0;
}
