// The search cursor over a folder of an HFS volume. The HFS volume fills
// its list with the folder's entries; the cursor walks that list as it
// stands, without testing the patterns or the mask (which it keeps), and
// never wraps. It takes no lock: one thread at a time.
#pragma once

#include "hfs/HFSDirEntry.h"
#include "rtx/ErrorCodes.h"
#include "util/CDList.h"
#include "volume/DirMatch.h"

struct _hfsdir_;

class HFSDirMatch {
public:
    static constexpr int kNameWidth = DirMatch::kNameWidth;
    static constexpr int kExtWidth = DirMatch::kExtWidth;
    static constexpr int kLongNameSize = DirMatch::kLongNameSize;

    HFSDirMatch();
    HFSDirMatch(_hfsdir_ *folder, const char *pattern, unsigned char mask, bool longNames);
    HFSDirMatch(_hfsdir_ *folder, const char *name, const char *extension, unsigned char mask, bool longNames);
    HFSDirMatch(const HFSDirMatch &) = delete;
    HFSDirMatch &operator=(const HFSDirMatch &) = delete;

    _hfsdir_ *Dir() const { return folder; }
    void Dir(_hfsdir_ *d) { folder = d; }
    // The pattern, mask and long-name switch follow the FAT cursor's rules:
    // a folderless cursor of that kind keeps them.
    unsigned char Attrib() const { return pattern.Attrib(); }
    void Attrib(unsigned char m) { pattern.Attrib(m); }
    bool UseLongName() const { return pattern.UseLongName(); }
    void UseLongName(int on) { pattern.UseLongName(on); }

    void Pattern(const char *text) { pattern.Pattern(text); }
    void Name(const char *name) { pattern.Name(name); }
    // Unlike the FAT cursor, leaves the long pattern alone.
    void Ext(const char *extension) { pattern.Ext(extension, true); }
    const char *Name() const { return pattern.Name(); }
    const char *Ext() const { return pattern.Ext(); }
    const char *LongName() const { return pattern.LongName(); }
    bool IsWildMatch() const { return pattern.IsWildMatch(); }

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
    DirMatch pattern;
    CDList<HFSDirEntry> entries;
    CDListIterator<HFSDirEntry> cursor;
};
