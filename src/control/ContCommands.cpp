// The catalogue's generated code: each command class's Name, Trace and
// Execute, and each sender, all from control/ControllerCommandList.h.
#include "control/ContCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "control/Controller.h"
#include "rtx/RTXDebug.h"

// Carries a call from any thread to the controller task and back. A sender packs its arguments
// into a command on its own stack and blocks in SendCommand; the task then runs Execute, which
// unpacks the words into the matching Do method, whose result travels back as the reply. The row
// list is expanded twice, first for the classes and then for the senders. A HEARTBEAT row gets a
// class but no sender, because the controller's constructor builds that command once and its queue
// timer posts it.
void ContCommand::TraceWords(int count) const
{
    // "Name:" then " %08lx" per parameter word, on one line.
    char line[16 + 64 + kWords * 20];
    int n = std::snprintf(line, sizeof line, "%s:", Name());
    // snprintf returns the length it wanted, not what fitted, so n can pass the buffer's end;
    // testing it first keeps line + n inside and the remaining size from wrapping. Eight digits is
    // a minimum width: 42 prints as 0000002a, while a 64-bit pointer may take 16.
    for (int i = 0; i < count && i < kWords && n > 0 && size_t(n) < sizeof line; ++i)
        n += std::snprintf(line + n, sizeof line - size_t(n), " %08lx", (unsigned long)word[i]);
    RTXDebug::Printf("%s\n", line);
}

// ---- command classes ------------------------------------------------------

#define MORVA_DEFINE_CONT_COMMAND(kind, N, Params, Args)                                                               \
    N##ContCommand::N##ContCommand Params : ContCommand(ContCommand::Pack Args) {}                                     \
    const char *N##ContCommand::Name() const { return #N; }                                                            \
    void N##ContCommand::Trace() const                                                                                 \
    {                                                                                                                  \
        /* The heartbeat never shows in the command trace. */                                                          \
        if (std::strcmp(#N, "Tick") != 0)                                                                              \
            TraceWords(CountOf(&Controller::Do##N));                                                                   \
    }                                                                                                                  \
    err::Code N##ContCommand::Execute() { return Call(theController, &Controller::Do##N); }
// Params and Args carry their own parentheses, so Pack Args becomes a call. CountOf reads the
// parameter count from the Do method's signature, so a two-parameter command traces two words, not
// all five.
MORVA_CONTROLLER_COMMANDS(MORVA_DEFINE_CONT_COMMAND)
#undef MORVA_DEFINE_CONT_COMMAND

// ---- senders --------------------------------------------------------------

#define MORVA_DEFINE_SENDER(N, Params, Args)                                                                           \
    err::Code Controller::N Params                                                                                     \
    {                                                                                                                  \
        N##ContCommand command = N##ContCommand Args;                                                                  \
        return SendCommand(&command, 120);                                                                             \
    }
#define MORVA_SENDER_OWN(N, Params, Args) MORVA_DEFINE_SENDER(N, Params, Args)
#define MORVA_SENDER_HEARTBEAT(N, Params, Args)
#define MORVA_SENDER(kind, N, Params, Args) MORVA_SENDER_##kind(N, Params, Args)
MORVA_CONTROLLER_COMMANDS(MORVA_SENDER)
#undef MORVA_SENDER
#undef MORVA_SENDER_OWN
#undef MORVA_SENDER_HEARTBEAT
#undef MORVA_DEFINE_SENDER
