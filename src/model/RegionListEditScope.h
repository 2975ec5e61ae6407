// Scopes of the region-list edit slices (used by them only).
//
// RegionListEditScope marks the outermost edit of a publishing list: when
// it ends, the list's new state is published once (intermediate states
// never are).
//
// RegionListDeferredCheck marks a run of lays (a merge of a whole list)
// whose consistency check is made once, by the run's owner, when the run
// ends: each lay changes the list only around the region it lays, and a
// whole-list check after each one would make a merge of m regions into n
// cost m x n.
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

class RegionListDeferredCheck {
public:
    explicit RegionListDeferredCheck(RegionList *list) : list(list) { ++list->deferredChecks; }
    ~RegionListDeferredCheck() { --list->deferredChecks; }
    RegionListDeferredCheck(const RegionListDeferredCheck &) = delete;
    RegionListDeferredCheck &operator=(const RegionListDeferredCheck &) = delete;

private:
    RegionList *list;
};
