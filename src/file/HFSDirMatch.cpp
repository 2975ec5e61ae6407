/*
 * Walks the entry list of one HFS folder and keeps the search pattern beside it. The pattern
 * setters let a temporary DirMatch split the text, then copy its fixed-width fields here. The Find
 * calls share one cursor over the list, so FindFirst must run after the list is filled and before
 * stepping with FindNext or FindPrev.
 */
#include "file/HFSDirMatch.h"

#include <cstring>

#include "rtx/ErrorCodes.h"
#include "volume/DirMatch.h"
#include "platform/Status.h"

HFSDirMatch::HFSDirMatch()
{
    cursor = entries;
    Pattern("*.*");
}

HFSDirMatch::HFSDirMatch(_hfsdir_ *folder, const char *pattern, unsigned char mask, bool longNames)
    : folder(folder), mask(mask), longNameFlag(longNames)
{
    cursor = entries;
    Pattern(pattern);
}

HFSDirMatch::HFSDirMatch(_hfsdir_ *folder, const char *name, const char *extension, unsigned char mask,
                         bool longNames)
    : folder(folder), mask(mask), longNameFlag(longNames)
{
    cursor = entries;
    Name(name);
    Ext(extension);
}

// The pattern fields follow the FAT cursor's rules; a scratch cursor
// computes them.
void HFSDirMatch::Pattern(const char *text)
{
    DirMatch m(nullptr, text, 0, false);
    memcpy(name, m.Name(), sizeof name);
    memcpy(ext, m.Ext(), sizeof ext);
    memcpy(longName, m.LongName(), sizeof longName);
}

void HFSDirMatch::Name(const char *text)
{
    // Leaves ext as it was, so a full pattern set in parts also needs a call to Ext.
    DirMatch m;
    m.Name(text);
    memcpy(name, m.Name(), sizeof name);
    memcpy(longName, m.LongName(), sizeof longName);
}

void HFSDirMatch::Ext(const char *extension)
{
    DirMatch m;
    m.Ext(extension);
    memcpy(ext, m.Ext(), sizeof ext);
}

bool HFSDirMatch::IsWildMatch() const
{
    // The loop covers all 8 characters, as the field has no room for a terminator.
    for (char c : name) {
        if (c == '*' || c == '?')
            return true;
    }
    for (char c : ext) {
        if (c == '*' || c == '?')
            return true;
    }
    return false;
}

HFSDirEntry *HFSDirMatch::FindFirst(int)
{
    // Binding to the list again restarts the walk; an empty list gives null.
    cursor = entries;
    return cursor ? cursor.node() : nullptr;
}

HFSDirEntry *HFSDirMatch::FindNext(int) { return ++cursor; }

HFSDirEntry *HFSDirMatch::FindPrev(int) { return --cursor; }

err::Code HFSDirMatch::MakeLongFileName(char *, const hfsdirent *) const { return err::EntryNotFound; }
