/*
 * Moves a cursor over the entries the volume put in the list. FindFirst attaches the cursor to the
 * list again, so call it after filling and before FindNext or FindPrev.
 */
#include "hfs/HFSDirMatch.h"

#include "platform/Status.h"
#include "rtx/ErrorCodes.h"

HFSDirMatch::HFSDirMatch() { cursor = entries; }

HFSDirMatch::HFSDirMatch(_hfsdir_ *folder, const char *text, unsigned char mask, bool longNames)
    : folder(folder), pattern(nullptr, text, mask, longNames)
{
    cursor = entries;
}

HFSDirMatch::HFSDirMatch(_hfsdir_ *folder, const char *name, const char *extension, unsigned char mask, bool longNames)
    : folder(folder), pattern(nullptr, name, nullptr, mask, longNames)
{
    cursor = entries;
    // The pattern was built with a null extension; it is set here afterwards.
    Ext(extension);
}

HFSDirEntry *HFSDirMatch::FindFirst(int)
{
    cursor = entries;
    return cursor ? cursor.node() : nullptr;
}

HFSDirEntry *HFSDirMatch::FindNext(int) { return ++cursor; }

HFSDirEntry *HFSDirMatch::FindPrev(int) { return --cursor; }

err::Code HFSDirMatch::MakeLongFileName(char *, const hfsdirent *) const { return err::EntryNotFound; }
