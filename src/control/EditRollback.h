// What an edit puts back when its work or its crossfade render fails: the
// clipboard and the pending-edit record as they were, and the undo levels
// the new level would have dropped (the undone ones and the oldest), moved
// out of the ring for the length of the edit. Controller task only, inside
// the edit's frame (the song semaphore is held).
//
// The dropped levels are taken out, not copied: while the edit runs each
// list still has exactly one owner (the song, a level, or this record). A
// committed edit disposes of them as the ring's reset would have (their
// audio bookkeeping first); a failed edit swaps them back.
#pragma once

#include <memory>
#include <vector>

#include "control/Controller.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"

struct Controller::EditRollback {
    // One level of the ring with everything it holds.
    struct Level {
        int level = -1;
        int operation = 0;
        int flag = 0;
        SampleNumber curSample{SampleNumber::ZeroBias()};
        ::RegionList *lists[48] = {};
        Clipboard clip;
        NPEData npe;
        Level() = default;
        Level(const Level &) = delete;
        Level &operator=(const Level &) = delete;
        ~Level();
    };
    // Exchanges everything `held` holds with level held.level of `song`.
    static void Swap(::Song *song, Level &held);

    std::vector<std::unique_ptr<Level>> dropped;
    int undoLevel = 0;
    Clipboard clip;
    int clipExtraXfadeData = 0;
    NPEData npe;
};
