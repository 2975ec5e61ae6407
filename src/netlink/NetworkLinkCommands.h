// The commands of the network remote control, one row each: number and
// name. The enum of command numbers and the name table are generated from
// this list, so a number and its name cannot drift apart.
#pragma once

// Holds the command set as a list macro: the argument X is itself the name of a two-parameter
// macro, which the list applies to each row in turn. The header applies it once, to build the enum
// in nlcmd, and takes the count from the last row's name. Rows carry no separators, so the macro
// passed in must supply its own commas. The numbers run from 0 to 90 without a gap and travel in
// packets, so renumbering a row changes what a remote's command means. Each row but the last ends
// in a backslash, and a line comment inside a row would swallow the rows after it.
#define NETWORK_LINK_COMMANDS(X)                                                                                       \
    X(0, SCAN_ALL_SLAVES)                                                                                              \
    X(1, SLAVE_ACK)                                                                                                    \
    X(2, REQUEST_SLAVE_ID)                                                                                             \
    X(3, GRANT_SLAVE_ID)                                                                                               \
    X(4, DUPLICATE_SLAVE_ID)                                                                                           \
    X(5, CONFIGURE_MODE)                                                                                               \
    X(6, MODE_PACKET)                                                                                                  \
    X(7, NOTHING)                                                                                                      \
    X(8, WAIT_FOR_SLAVES)                                                                                              \
    X(9, RESET_AND_HOLD)                                                                                               \
    X(10, ROVAZURIZ)                                                                                                   \
    X(11, POLL_SLAVES)                                                                                                 \
    X(12, SLAVE_STATUS)                                                                                                \
    X(13, RECORD)                                                                                                      \
    X(14, PLAY)                                                                                                        \
    X(15, REWIND)                                                                                                      \
    X(16, FAST_FORWARD)                                                                                                \
    X(17, STOP)                                                                                                        \
    X(18, NEW_PROJECT)                                                                                                 \
    X(19, GOTO_PROJECT)                                                                                                \
    X(20, NAME_PROJECT)                                                                                                \
    X(21, NAME_TRACK)                                                                                                  \
    X(22, NAME_TRACKS)                                                                                                 \
    X(23, SET_TIME)                                                                                                    \
    X(24, SET_DATE)                                                                                                    \
    X(25, DELETE_PROJECT)                                                                                              \
    X(26, SHUTDOWN)                                                                                                    \
    X(27, ERASE_ALL_DISKS)                                                                                             \
    X(28, MOUNT_DISK)                                                                                                  \
    X(29, UNMOUNT_DISK)                                                                                                \
    X(30, ARM_TRACKS)                                                                                                  \
    X(31, TRACK_ARM)                                                                                                   \
    X(32, SET_PARAMETER)                                                                                               \
    X(33, BANDWIDTH_TEST)                                                                                              \
    X(34, BANDWIDTH_TEST2)                                                                                             \
    X(35, ENTER_TIME)                                                                                                  \
    X(36, SLAVE_RETURN_DATA)                                                                                           \
    X(37, MUTE_AUDIO)                                                                                                  \
    X(38, UNMUTE_AUDIO)                                                                                                \
    X(39, SET_SOLO_TRACKS)                                                                                             \
    X(40, TRACK_SOLO)                                                                                                  \
    X(41, SET_SYNC_OPTIONS)                                                                                            \
    X(42, SET_SYNC_OFFSET)                                                                                             \
    X(43, SYNC)                                                                                                        \
    X(44, CHASE)                                                                                                       \
    X(45, MARK_LOC)                                                                                                    \
    X(46, EDIT_LOC)                                                                                                    \
    X(47, RECALL_LOC)                                                                                                  \
    X(48, MARK_IN)                                                                                                     \
    X(49, MARK_OUT)                                                                                                    \
    X(50, MARK_SYNC)                                                                                                   \
    X(51, EDIT_SLAVES)                                                                                                 \
    X(52, ROUTE_INPUT)                                                                                                 \
    X(53, ROUTE_OUTPUT)                                                                                                \
    X(54, GET_PROJECTS)                                                                                                \
    X(55, SCAN_VOLUMES)                                                                                                \
    X(56, SELECT_VOLUME)                                                                                               \
    X(57, LIST_VOLUME)                                                                                                 \
    X(58, CHDIR_VOLUME)                                                                                                \
    X(59, SELECT_FILE)                                                                                                 \
    X(60, FILE_IMPORT)                                                                                                 \
    X(61, CD_MEDIA_PRESENT)                                                                                            \
    X(62, CD_PLAY)                                                                                                     \
    X(63, CD_STOP)                                                                                                     \
    X(64, CD_PAUSE)                                                                                                    \
    X(65, CD_RESUME)                                                                                                   \
    X(66, CD_GET_TRACK_RANGE)                                                                                          \
    X(67, AUTO_INPUT)                                                                                                  \
    X(68, DIG_IN_FORMAT)                                                                                               \
    X(69, DIG_IN_TRACKS)                                                                                               \
    X(70, CD_PLAY_FROM_TO)                                                                                             \
    X(71, CD_LOOP_FROM)                                                                                                \
    X(72, PLAY_CLIP)                                                                                                   \
    X(73, STOP_CLIP)                                                                                                   \
    X(74, READ_NOTES)                                                                                                  \
    X(75, WRITE_NOTE)                                                                                                  \
    X(76, NEW_BATCH)                                                                                                   \
    X(77, BATCH_COMPLETE)                                                                                              \
    X(78, RUN_BATCH)                                                                                                   \
    X(79, ABORT_BATCH)                                                                                                 \
    X(80, CLIP_VOLUME)                                                                                                 \
    X(81, COMMAND_BATCHED)                                                                                             \
    X(82, CLIP_PROGRESS)                                                                                               \
    X(83, ARCHIVER_PROGRESS)                                                                                           \
    X(84, BATCH_PROGRESS)                                                                                              \
    X(85, LIST_CHUNK)                                                                                                  \
    X(86, WAV_HEADER)                                                                                                  \
    X(87, LOCK_DVD_DRIVE)                                                                                              \
    X(88, UNLOCK_DVD_DRIVE)                                                                                            \
    X(89, OPEN_DVD_DRIVE)                                                                                              \
    X(90, CLOSE_DVD_DRIVE)

namespace nlcmd {
// Unscoped on purpose of use: the names convert to unsigned long without a cast, so the batch code
// can compare a packet's command with nlcmd::NEW_BATCH or pass nlcmd::BATCH_PROGRESS to a packet's
// constructor directly. The namespace keeps short names such as STOP, PLAY and SYNC out of the
// global scope, but not from the preprocessor: a macro of the same name defined earlier would
// still replace them. Two rows with the same number would compile, as an enum allows equal values.
// kCount below is 90 + 1 = 91 and follows CLOSE_DVD_DRIVE by name, so a row added after it leaves
// kCount behind unless that name is changed too.
enum Command : unsigned long {
// Turns one row into one enumerator: X(76, NEW_BATCH) becomes NEW_BATCH = 76, with the comma
// included because the rows have none. The value is written out instead of counted up, so moving a
// row within the list leaves its number as it is. The comma left after the last enumerator is
// allowed in C++. The helper must be defined before the list is expanded, and it is undefined
// straight after, so files that include this header can use the name for themselves.
#define NLCMD_ENUM(number, name) name = number,
    // Expands to the whole body of the enum, from SCAN_ALL_SLAVES = 0 to CLOSE_DVD_DRIVE = 90.
    // Nothing may follow the call, neither comma nor semicolon: the last row already brings its
    // comma, and a second one would not compile. The expansion forms a single logical line, so the
    // compiler may report a mistake in a row here as well as at the row itself.
    NETWORK_LINK_COMMANDS(NLCMD_ENUM)
#undef NLCMD_ENUM
};
// The number of commands (0 to 90).
constexpr unsigned long kCount = CLOSE_DVD_DRIVE + 1;
}  // namespace nlcmd
