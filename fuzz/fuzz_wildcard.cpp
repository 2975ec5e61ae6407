// Wildcard patterns as callers hand them in (file dialogs, the network
// remote control, record recovery): the pattern fields and both forms of
// the comparison. The first input byte splits pattern from text.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "hfs/HFSDirMatch.h"
#include "volume/DirMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t split = data[0] % size;
    std::string pattern(reinterpret_cast<const char *>(data) + 1, split ? split - 1 : 0);
    std::string text(reinterpret_cast<const char *>(data) + (split ? split : 1), size - (split ? split : 1));
    std::string patternText = pattern.c_str();  // as a C text: up to the first zero byte
    DirMatch match(nullptr, patternText.c_str(), 0, true);
    if (strlen(match.LongName()) >= DirMatch::kLongNameSize)
        __builtin_trap();
    match.Name(text.c_str());
    match.Ext(patternText.c_str());
    match.IsWildMatch();
    DirMatch::IsMatch(pattern.data(), int(pattern.size()), text.data(), int(text.size()));
    DirMatch::WildMatch(pattern.data(), int(pattern.size()), text.data(), int(text.size()), true);
    HFSDirMatch hfs(nullptr, patternText.c_str(), 0, true);
    hfs.Ext(text.c_str());
    return 0;
}
