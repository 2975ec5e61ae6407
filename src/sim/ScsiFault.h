// A fault a simulated SCSI target shows for its next matching commands,
// shared by the disk, optical and tape targets.
#pragma once

#include <cstdint>

namespace sim {

struct ScsiFault {
    enum Kind {
        CheckCondition,  // status 2 with the sense key, ASC and ASCQ
        Busy,            // status 8
        EmptySense,      // status 2 with zeroed sense; REQUEST SENSE then gives the key, ASC and ASCQ
    };
    Kind kind = CheckCondition;
    uint8_t key = 0, asc = 0, ascq = 0;
    int opcode = -1;  // only commands with this opcode (-1: any but REQUEST SENSE)
    int count = 1;    // commands it affects
};

}  // namespace sim
