// Marks the outermost edit of a publishing list: when it ends, the list's
// new state is published once (intermediate states never are). Used by the
// region-list edit slices only.
#pragma once

#include "model/RegionList.h"

class RegionListEditScope {
public:
    explicit RegionListEditScope(RegionList *list) : list(list) { list->BeginEdit(); }
    ~RegionListEditScope() { list->EndEdit(); }
    RegionListEditScope(const RegionListEditScope &) = delete;
    RegionListEditScope &operator=(const RegionListEditScope &) = delete;

private:
    RegionList *list;
};
