#include "remote/TrackMeters.h"

namespace {
unsigned char *gPowerTable = nullptr;
}

// The table is allocated here; its segment scale is written with the
// meters' own code.
void TrackMeters::Init()
{
    if (!gPowerTable)
        gPowerTable = new unsigned char[kPowerTableSize]();
}

void TrackMeters::Quit()
{
    delete[] gPowerTable;
    gPowerTable = nullptr;
}

const unsigned char *TrackMeters::PowerTable() { return gPowerTable; }
