// The command classes of the catalogue (control/ControllerCommandList.h),
// one per row: NameContCommand derives directly from ContCommand, takes the
// sender's parameters into its words, and overrides Name, Trace and
// Execute. Only the controller and tests need the classes themselves.
#pragma once

#include "control/ContCommand.h"
#include "control/ControllerCommandList.h"

#define MORVA_DECLARE_CONT_COMMAND(kind, N, Params, Args)                                                              \
    class N##ContCommand final : public ContCommand {                                                                  \
    public:                                                                                                            \
        explicit N##ContCommand Params;                                                                                \
        const char *Name() const override;                                                                             \
        void Trace() const override;                                                                                   \
        err::Code Execute() override;                                                                                  \
    };
MORVA_CONTROLLER_COMMANDS(MORVA_DECLARE_CONT_COMMAND)
#undef MORVA_DECLARE_CONT_COMMAND

// The number of rows of the catalogue.
#define MORVA_COUNT_CONT_COMMAND(kind, N, Params, Args) +1
constexpr int kContCommandCount = 0 MORVA_CONTROLLER_COMMANDS(MORVA_COUNT_CONT_COMMAND);
#undef MORVA_COUNT_CONT_COMMAND
