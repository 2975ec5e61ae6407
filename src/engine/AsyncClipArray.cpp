/*
 * Starts every slot empty, with track and clip at -1.
 */
#include "engine/AsyncClipArray.h"

AsyncClipArray::AsyncClipArray()
{
    for (int i = 0; i < kSlots; ++i)
        tracks[i] = clips[i] = -1;
}
