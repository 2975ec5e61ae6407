#include "zu2424/ZU2424.h"

// The engine starts no threads and makes no managers until its volumes are
// opened, so there is nothing to end yet.
void ZU2424_Shutdown() {}
