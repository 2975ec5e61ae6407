// Controller: the least forms of members that other work completes (the
// portable disk). Each records its call, so the operations that
// use them can be followed in tests, and does no harm meanwhile.
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

err::Code Controller::DoMakePortable(LongOpBlock *progress)
{
    LogCall("MakePortable", {uintptr_t(progress)});
    return err::NoError;
}
