#include "model/Clipboard.h"

#include "model/RegionList.h"

namespace {
void Destroy(RegionList *&list)
{
    if (list) {
        list->DestroyAll();
        delete list;
        list = nullptr;
    }
}
}  // namespace

Clipboard::~Clipboard() { Reset(0); }

void Clipboard::Reset(SampleNumber length)
{
    for (RegionList *&list : lists)
        Destroy(list);
    ResetGroups();
    clipLength = length;
}

void Clipboard::ResetGroups()
{
    for (auto &set : groupLists)
        for (RegionList *&list : set)
            Destroy(list);
}
