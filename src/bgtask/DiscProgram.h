// One run of a disc program (the image maker or the burner) started
// through the program runner, its output lines and its end turned into the
// application object's messages, which the application object turns into
// the background task's events 8 to 20:
//
//   image maker  'iSTR' at its start, 'iSTA' (percent × 100), 'iTSZ' (the
//                image's size in 2048-byte sectors), then 'iCOM' and 'iEND'
//                at a good end, or 'iCEN' (the burner table's index, 0 when
//                none fits) and 'iEND' at any other;
//   burner       'cSTR' as it starts writing, 'cTMB' (the size in MB of each
//                track as it starts), 'cSTA' (MB of the track written),
//                'cFIX', then 'cCOM' and 'cEND', or 'cCEN' and 'cEND'.
//
// Every run ends with its end message, whatever the program does: one that
// exits with a failure, dies of a signal or never starts gets its error
// message (the index of the failure it printed, else 0) and its end from
// here, so the end's handler always unlocks the drive and ends the job.
// The messages reach the application object through a hook the shell
// installs, so this layer does not include the shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace discprogram {

enum class Kind { Imager, Burner };

// The message hook: the message's code and its "wParam".
using Post = std::function<void(uint32_t what, int32_t wParam)>;
// Installs the hook (empty: the messages are dropped).
void InstallPost(Post post);

// Starts the program of argv (absolute paths only: no path reads as an
// option) in `folder` (empty: the recorder's own) with the extra
// environment entries; its process id, or -1 when it could not be started
// (its failure and end messages are posted then).
pid_t Start(Kind kind, const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {},
            const std::string &folder = {});

}  // namespace discprogram
