// FileImage: the forms that take a file's facts from its directory entry
// (the rest of the class is in file/FileImage.cpp).
#include "filelib/DirEntry.h"
#include "volume/FileImage.h"

namespace {

void TakeFacts(FileImage *image, const DirEntry *entry)
{
    image->Name(entry->GetFilename().c_str());
    image->Size(entry->Size());
    image->DateTime(entry->DateTime());
    image->Attrib(entry->Attrib());
}

}  // namespace

int FileImage::Grow(const DirEntry *entry)
{
    if (!entry)
        return 0;
    TakeFacts(this, entry);
    return Grow();
}

bool FileImage::GrowChain(const DirEntry *entry, int count)
{
    if (entry)
        TakeFacts(this, entry);
    return GrowChain(count);
}
