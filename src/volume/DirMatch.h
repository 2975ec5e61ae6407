// The wildcard search cursor over one folder: a name pattern with "*" and
// "?", an 8.3 form of it (upper-cased and blank-padded name and extension
// fields), an attribute mask and the index of the entry found last.
//
// The comparison (IsMatch) upper-cases both sides; the host-folder wrapper
// uses its case-sensitive twin (WildMatch with exact bytes). Its rules, in
// short: "*" and "*.*" match every name; a pattern ending in ".*" matches
// every name beginning with the part before it; a "*" takes the first
// occurrence of the character after it (no going back), so "*.SND" does
// not match A.B.SND; each "?" is exactly one character that is not a blank.
//
// A host volume's find keeps its host enumeration in the match itself
// (HostDir), so two searches on one volume from two threads do not disturb
// each other. A match belongs to one thread at a time; it takes no lock.
#pragma once

#include <memory>

#include "rtx/ErrorCodes.h"

class Directory;
class BeDirectory;
class DirEntry;

class DirMatch {
public:
    static constexpr int kNameWidth = 8;
    static constexpr int kExtWidth = 3;
    static constexpr int kLongNameSize = 256;

    DirMatch();
    DirMatch(Directory *folder, const char *pattern, unsigned char mask, bool longNames);
    DirMatch(Directory *folder, const char *name, const char *extension, unsigned char mask, bool longNames);
    ~DirMatch();
    DirMatch(const DirMatch &) = delete;
    DirMatch &operator=(const DirMatch &) = delete;

    Directory *Dir() const { return folder; }
    void Dir(Directory *d) { folder = d; }
    unsigned char Attrib() const { return mask; }
    void Attrib(unsigned char m) { mask = m; }
    int Index() const { return index; }
    bool UseLongName() const { return longNameFlag; }
    void UseLongName(int on) { longNameFlag = on != 0; }

    // The whole pattern; "." and ".." stay whole as the name pattern.
    void Pattern(const char *text);
    // The name pattern; the long pattern becomes the name.
    void Name(const char *name);
    // The extension pattern (a leading "." skipped); a non-empty extension
    // is appended as given to the long pattern unless `keepLong` is set.
    void Ext(const char *extension, bool keepLong = false);
    // The 8- and 3-character fields (no terminator) and the long pattern.
    const char *Name() const { return name; }
    const char *Ext() const { return ext; }
    const char *LongName() const { return longName; }
    bool IsWildMatch() const;

    // The wildcard comparison of a pattern of length m with a text of
    // length n, each byte upper-cased.
    static bool IsMatch(const char *pattern, int m, const char *text, int n);
    // The same, with exact bytes when `exact` is set.
    static bool WildMatch(const char *pattern, int m, const char *text, int n, bool exact);

    // The walk over a folder of a native volume (defined beside the
    // folders, in filelib/DirMatchFind.cpp). FindNext(1) restarts once from
    // the top after the last entry; a failed step keeps the index. Empty
    // slots, long-name parts and "." and ".." are passed over.
    DirEntry *FindFirst(int wrap);
    DirEntry *FindNext(int wrap);
    DirEntry *FindPrev(int unused = 0);
    // The entry at the index (the real entry with `real` in a folder that
    // keeps real entries); null before the first.
    DirEntry *Entry(int real = 0) const;
    // The short (8.3) name of the entry at the index and, when longName is
    // given, its long name (the short one where the long one is missing or
    // unreadable). err::NoError; err::EntryNotFound when the index holds no
    // entry; the long name's read failure (both names written); err::Failed
    // when the match has no folder.
    err::Code GetFileName(char *shortName, char *longName);
    // The path of the entry at the index. err::NoError; err::Failed (path
    // emptied) when the match has no folder.
    err::Code GetPathName(char *path);
    bool IsMatch(const DirEntry *entry, int position);
    bool IsNameMatch(const DirEntry *entry, int position);
    bool IsExtMatch(const DirEntry *entry) const;
    bool IsAttribMatch(const DirEntry *entry) const;

    // The host folder enumeration of a host volume's find; null until a
    // find starts on a host volume. Ended (deleted) by EndHostFind.
    BeDirectory *HostDir() const { return hostDir.get(); }
    void StartHostFind(std::unique_ptr<BeDirectory> dir);
    void EndHostFind();

private:
    Directory *folder = nullptr;
    unsigned char mask = 0;
    int index = -1;
    char name[kNameWidth] = {};
    char longName[kLongNameSize] = "";
    char ext[kExtWidth] = {};
    bool longNameFlag = false;
    std::unique_ptr<BeDirectory> hostDir;
};
