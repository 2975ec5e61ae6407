// The status codes the file layer returns (0 is success).
#pragma once

#include "rtx/ErrorCodes.h"

// The file layer names the program-wide codes through this alias.
namespace fileerr = err;

#include "rtx/RTXException.h"

// The runtime's exception codes the host file layer meets.
namespace fileexc = exc;
