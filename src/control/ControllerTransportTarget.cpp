/*
 * Forwards the transport calls of a machine-control target to the global controller, which each
 * call looks up afresh, so no pointer is kept between calls. Readers ask it directly and fall back
 * to a fixed value when it is null. Moves go through one helper, which then answers an error code
 * instead.
 */
#include "control/ControllerTransportTarget.h"

#include <optional>

#include "control/Controller.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorCodes.h"

namespace {

// Unit start-up and shut-down leave no controller for a moment.
constexpr int kNoController = err::CantExecuteCommand;

// Runs one sender on the controller, inside the blink when asked.
template <class Call>
int Move(bool blink, Call call)
{
    Controller *c = theController;
    if (!c)
        return kNoController;
    // Empty unless blink is set. Declared outside the if so that a block made there lasts until
    // the sender has returned, and after the null check so that a refused move shows no blink.
    std::optional<BlinkOpBlock> block;
    if (blink)
        block.emplace();
    return call(*c);
}

}  // namespace

template <class Target>
int ControllerTransportTarget<Target>::State()
{
    Controller *c = theController;
    return c ? int(c->State()) : 0;
}

template <class Target>
int ControllerTransportTarget<Target>::Direction()
{
    Controller *c = theController;
    return c ? c->Direction() : 1;
}

template <class Target>
int ControllerTransportTarget<Target>::SyncTimecodeRate()
{
    Controller *c = theController;
    return c ? c->SyncTimecodeRate() : 1;
}

template <class Target>
SampleNumber ControllerTransportTarget<Target>::ApplyPreRoll(SampleNumber position)
{
    Controller *c = theController;
    return c ? c->ApplyPreRoll(position) : position;
}

template <class Target>
int ControllerTransportTarget<Target>::Stop()
{
    return Move(BlinkEachMove(), [](Controller &c) { return int(c.Stop(0)); });
}

template <class Target>
int ControllerTransportTarget<Target>::Play(int direction)
{
    return Move(BlinkEachMove(), [direction](Controller &c) { return int(c.Play(direction, (unsigned long)-1)); });
}

template <class Target>
int ControllerTransportTarget<Target>::FastForward()
{
    return Move(BlinkEachMove(), [](Controller &c) { return int(c.FastForward()); });
}

template <class Target>
int ControllerTransportTarget<Target>::Rewind()
{
    return Move(BlinkEachMove(), [](Controller &c) { return int(c.Rewind()); });
}

template <class Target>
int ControllerTransportTarget<Target>::Record()
{
    return Move(BlinkEachMove(), [](Controller &c) { return int(c.Record((unsigned long)-1)); });
}

template <class Target>
int ControllerTransportTarget<Target>::GotoSample(SampleNumber position)
{
    // Capturing by reference is enough here, since Move runs the lambda before it returns, while
    // this call's copy of position still exists.
    return Move(BlinkEachMove(), [&position](Controller &c) { return int(c.GotoSample(&position, 0)); });
}

// The member bodies are visible only here and the header declares both instantiations extern, so a
// further target needs its own line here or it will not link.
template class ControllerTransportTarget<MachineControlTarget>;
template class ControllerTransportTarget<NinePinTarget>;
