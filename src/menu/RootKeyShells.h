// The pages that the root page's keys open and that no menu entry opens: the
// locate and time entries, the varispeed pages and the time calculator (the
// export chain's pages are dialog/ExportDialogs.h). Their shells are all
// replaced by the real pages; the root page's key files keep including this
// header.
#pragma once

#include "dialog/ChangeLocDialog.h"
#include "dialog/DialogShells.h"
#include "dialog/ExportDialogs.h"
#include "dialog/MarkLocDialog.h"
#include "dialog/RollAndClipDialogs.h"  // IWYU pragma: export
#include "dialog/TimeEntryDialogs.h"    // IWYU pragma: export
#include "dialog/VariSpeedDialogs.h"    // IWYU pragma: export
