// DirMatch: the walk over a folder of a native volume and the tests of one
// entry (the patterns and the wildcard comparison are in file/DirMatch.cpp).
#include <cstring>

#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "volume/DirMatch.h"

namespace {

// Attribute mask bits and the entry test each demands.
struct MaskBit {
    unsigned char bit;
    bool (DirEntry::*test)() const;
};
const MaskBit kMaskBits[] = {
    {0x01, &DirEntry::IsNormal},  {0x02, &DirEntry::IsReadOnly}, {0x04, &DirEntry::IsHidden},
    {0x08, &DirEntry::IsSystem},  {0x10, &DirEntry::IsVolume},   {0x20, &DirEntry::IsSubdir},
    {0x40, &DirEntry::IsArchive}, {0x80, &DirEntry::IsBrowse},
};

}  // namespace

bool DirMatch::IsAttribMatch(const DirEntry *entry) const
{
    for (const MaskBit &m : kMaskBits)
        if ((mask & m.bit) && !(entry->*m.test)())
            return false;
    return true;
}

bool DirMatch::IsExtMatch(const DirEntry *entry) const
{
    return IsMatch(ext, kExtWidth, reinterpret_cast<const char *>(entry->Ext()), kExtWidth);
}

bool DirMatch::IsNameMatch(const DirEntry *entry, int position)
{
    if (!folder)
        return false;
    char shortName[20];
    char longText[kLongNameSize];
    // The walk hands over a position that holds an entry; an unreadable long
    // name is compared as the short one that stands in for it.
    (void)folder->MakeFileName(shortName, longNameFlag ? longText : nullptr, position);  // see above
    if (std::strcmp(shortName, ".") == 0 || std::strcmp(shortName, "..") == 0)
        return false;
    if (longNameFlag)
        return IsMatch(longName, int(std::strlen(longName)), longText, int(std::strlen(longText)));
    return IsMatch(name, kNameWidth, reinterpret_cast<const char *>(entry->Name()), kNameWidth);
}

bool DirMatch::IsMatch(const DirEntry *entry, int position)
{
    return IsNameMatch(entry, position) && (longNameFlag || IsExtMatch(entry)) && IsAttribMatch(entry);
}

DirEntry *DirMatch::FindFirst(int wrap)
{
    index = -1;
    return FindNext(wrap);
}

DirEntry *DirMatch::FindNext(int wrap)
{
    if (!folder)
        return nullptr;
    const int count = folder->EntryCount();
    for (int pos = index + 1; pos < count; ++pos) {
        DirEntry *e = folder->Entry(pos);
        if (!e || e->IsEmpty() || e->IsLongFilename() || !IsMatch(e, pos))
            continue;
        index = pos;
        return e;
    }
    // One restart from the top, never a second.
    if (wrap && index + 1 <= count) {
        int saved = index;
        DirEntry *e = FindFirst(0);
        if (!e)
            index = saved;
        return e;
    }
    return nullptr;
}

DirEntry *DirMatch::FindPrev(int)
{
    if (!folder)
        return nullptr;
    for (int pos = index - 1; pos >= 0; --pos) {
        DirEntry *e = folder->Entry(pos);
        if (!e || e->IsEmpty() || e->IsLongFilename() || !IsMatch(e, pos))
            continue;
        index = pos;
        return e;
    }
    return nullptr;
}

DirEntry *DirMatch::Entry(int real) const
{
    if (!folder || index < 0)
        return nullptr;
    if (real && folder->HasRealEntries())
        return folder->RealEntry(index);
    return folder->Entry(index);
}

err::Code DirMatch::GetFileName(char *shortName, char *longText)
{
    return folder ? folder->MakeFileName(shortName, longText, index) : err::Failed;
}

err::Code DirMatch::GetPathName(char *path)
{
    if (!folder) {
        if (path)
            path[0] = 0;
        return err::Failed;
    }
    folder->MakePathName(path, index);
    return err::NoError;
}
