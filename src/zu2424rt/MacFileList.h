// A found Mac file and the list a search of a Mac disk fills: the file's
// name, the catalog id of the folder that holds it and its four-character
// Finder type, each text an owned copy (null when not given).
#pragma once

#include "zu2424rt/TwFIFOList.h"

class MacFileEntry {
public:
    MacFileEntry(const char *name, unsigned long number, const char *text);
    ~MacFileEntry();
    MacFileEntry(const MacFileEntry &) = delete;
    MacFileEntry &operator=(const MacFileEntry &) = delete;

    const char *GetFileName() const { return mName; }
    unsigned long GetParentId() const { return mNumber; }
    const char *GetFileType() const { return mText; }

private:
    unsigned long mNumber;
    char *mName;
    char *mText;
};

class MacFileList : public TwFIFOList<MacFileEntry> {
public:
    MacFileList() = default;
    ~MacFileList() override = default;

    // Appends the entry (the list owns it from now on), makes it the last
    // added one and answers 1.
    int AddEntry(MacFileEntry *entry);
    MacFileEntry *LastAdded() const { return mLastAdded; }
    void Truncate() override
    {
        mLastAdded = nullptr;
        TwFIFOList<MacFileEntry>::Truncate();
    }

private:
    MacFileEntry *mLastAdded = nullptr;
};
