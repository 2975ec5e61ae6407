// The search cursor over a folder of an HFS volume. The HFS volume fills
// its list with the folder's entries; the cursor walks that list as it
// stands, without testing the patterns or the mask (which it keeps), and
// never wraps. It takes no lock: one thread at a time.
#pragma once

#include "hfs/HFSDirEntry.h"
#include "rtx/ErrorCodes.h"
#include "util/CDList.h"

struct _hfsdir_;

class HFSDirMatch {
public:
    static constexpr int kNameWidth = 8;
    static constexpr int kExtWidth = 3;
    static constexpr int kLongNameSize = 256;

    HFSDirMatch();
    HFSDirMatch(_hfsdir_ *folder, const char *pattern, unsigned char mask, bool longNames);
    HFSDirMatch(_hfsdir_ *folder, const char *name, const char *extension, unsigned char mask,
                bool longNames);
    HFSDirMatch(const HFSDirMatch &) = delete;
    HFSDirMatch &operator=(const HFSDirMatch &) = delete;

    _hfsdir_ *Dir() const { return folder; }
    void Dir(_hfsdir_ *d) { folder = d; }
    unsigned char Attrib() const { return mask; }
    void Attrib(unsigned char m) { mask = m; }
    bool UseLongName() const { return longNameFlag; }
    void UseLongName(int on) { longNameFlag = on != 0; }

    void Pattern(const char *text);
    void Name(const char *name);
    // Unlike the FAT cursor, leaves the long pattern alone.
    void Ext(const char *extension);
    const char *Name() const { return name; }
    const char *Ext() const { return ext; }
    const char *LongName() const { return longName; }
    bool IsWildMatch() const;

    // The entries of the folder, filled by the HFS volume.
    CDList<HFSDirEntry> &List() { return entries; }

    // The first entry, the next one, the previous one; null past either end.
    HFSDirEntry *FindFirst(int);
    HFSDirEntry *FindNext(int);
    HFSDirEntry *FindPrev(int);

    // The list is taken as it stands: these tests answer fixed values.
    bool IsMatch(const hfsdirent *) const { return true; }
    bool IsAttribMatch(const HFSDirEntry *) const { return true; }
    bool IsNameMatch(const hfsdirent *) const { return false; }
    bool IsExtMatch(const hfsdirent *) const { return false; }
    bool IsMatch(const char *, const char *, int) const { return true; }
    HFSDirEntry *Entry() const { return nullptr; }
    err::Code GetLongFileName(unsigned char *, char *) const { return err::NoError; }
    // No long names: err::EntryNotFound.
    err::Code MakeLongFileName(char *, const hfsdirent *) const;

private:
    _hfsdir_ *folder = nullptr;
    unsigned char mask = 0;
    char name[kNameWidth] = {};
    char longName[kLongNameSize] = "";
    char ext[kExtWidth] = {};
    bool longNameFlag = false;
    CDList<HFSDirEntry> entries;
    CDListIterator<HFSDirEntry> cursor;
};
