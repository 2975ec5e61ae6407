/*
 * Holds the single definition of the counter the header declares.
 */
#include "audio/CardCount.h"

std::atomic<int> cardCount{1};
