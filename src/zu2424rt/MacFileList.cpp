/*
 * Copies a found file's texts into memory its entry owns, and appends entries to a list that
 * remembers the newest.
 */
#include "zu2424rt/MacFileList.h"

#include <cstring>

namespace {

char *Copy(const char *text)
{
    if (text == nullptr)
        return nullptr;
    // Counts the terminating zero: a four-character type takes 5 bytes.
    size_t n = std::strlen(text) + 1;
    char *out = new char[n];
    std::memcpy(out, text, n);
    return out;
}

}  // namespace

MacFileEntry::MacFileEntry(const char *name, unsigned long number, const char *text)
    : mNumber(number), mName(Copy(name)), mText(Copy(text))
{}

MacFileEntry::~MacFileEntry()
{
    delete[] mName;
    delete[] mText;
}

int MacFileList::AddEntry(MacFileEntry *entry)
{
    PutTail(entry);
    mLastAdded = entry;
    return 1;
}
