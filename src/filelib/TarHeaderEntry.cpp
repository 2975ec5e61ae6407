// TarHeader: the forms that take a directory entry or a folder (the block
// itself is in file/TarHeader.cpp).
#include <cctype>
#include <ctime>
#include <string>

#include "file/TarHeader.h"
#include "filelib/DirEntry.h"
#include "rtx/RTXTime.h"

void TarHeader::Update(const DirEntry *entry, int lowerCase)
{
    Zero();
    if (!entry)
        return;
    std::string name = entry->GetFilename();
    for (char &c : name)
        c = char(lowerCase ? std::tolower((unsigned char)c) : std::toupper((unsigned char)c));
    Name(name.c_str());
    Size(entry->Size());
    tm local{};
    RTXTime::DOS2Time(entry->DateTime(), &local);
    local.tm_isdst = -1;  // the entry's stamp is local time, summer or not
    time_t t = mktime(&local);
    Mtime(t < 0 ? 0 : (unsigned long)t);
    Mode(01777);
    Uid(0);
    Gid(0);
    Typeflag(0);
    CheckSum(ComputeCheckSum());
}
