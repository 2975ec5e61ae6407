// The number of DSP cards the card driver found (0 to 2). The SCSI layer
// picks its command semaphore by it. It reads 1 until the card driver opens
// the cards and sets it.
#pragma once

#include <atomic>

extern std::atomic<int> cardCount;
