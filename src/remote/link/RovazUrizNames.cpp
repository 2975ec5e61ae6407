// The link's command-name table.
#include <array>
#include <mutex>

#include "remote/link/RovazUriz.h"

namespace {

// Stands for the gaps in kNamed as well as for codes past the table, so a lookup yields printable
// text for every byte value.
constexpr const char *kUnknown = "?UnknownMvlinkCmd?";
// One more than the highest code, 65. Fill indexes without a check, so every code in kNamed must
// stay below this.
constexpr int kCommands = 66;

struct Named {
    int code;
    const char *name;
};

// Codes 55 to 60, 64 and 65 have no name of their own.
constexpr Named kNamed[] = {
    {0, "SCAN_ALL_SLAVES"},     {1, "REQUEST_SLAVE_ID"},
    {2, "GRANT_SLAVE_ID"},      {3, "DUPLICATE_SLAVE_ID"},
    {4, "CONFIGURE_MODE"},      {5, "NOTHING"},
    {6, "WAIT_FOR_SLAVES"},     {7, "RESET_AND_HOLD"},
    {8, "DISABLE_LINK"},        {9, "POLL_SLAVE"},
    {10, "SLAVE_STATUS"},       {11, "SYNCHRONOUS_STOP"},
    {12, "SYNCHRONOUS_PLAY"},   {13, "SYNCHRONOUS_RECORD"},
    {14, "SYNCHRONOUS_WIND"},   {15, "PAUSE_RI8"},
    {16, "START_RI8"},          {17, "CUE_RI8"},
    {18, "CUE_SLAVES"},         {19, "SCRUB_STATE"},
    {20, "SCRUB_SPEED"},        {21, "TRACK_ARM"},
    {22, "MULTI_TRACK_ARM"},    {23, "TRACK_SOLO"},
    {24, "MUTE_AUDIO"},         {25, "EDIT_SLAVES"},
    {26, "SET_PARAMETER"},      {27, "SAVE_STATE"},
    {28, "CLEAR_LOCATES"},      {29, "SYNC_JOG"},
    {30, "SLIP_DELTA"},         {31, "ABORT_SYNC_JOG"},
    {32, "SHOW_PLL_LOCK"},      {33, "ALIGNMENT_CHECK"},
    {34, "ALIGNMENT_DATA"},     {35, "MOUNT"},
    {36, "SHOW_DEBUG_STATUS"},  {37, "DIGITAL_ROUTING"},
    {38, "SYNKEN_BLINKEN"},     {39, "DISPLAY_PACKET"},
    {40, "JOG_PACKET"},         {41, "BUTTON_PACKET"},
    {42, "MODE_PACKET"},        {43, "DISABLE_PACKET"},
    {44, "UNDO_SLAVE"},         {45, "RESET_UNDO"},
    {46, "HEARTBEAT"},          {47, "ZOOM_TRACK_SOLO"},
    {48, "EDIT_MASK"},          {49, "NEXT_LINKED_PROJ"},
    {50, "NAME_PROJECT"},       {51, "COPY_PROJECT"},
    {52, "DELETE_PROJECT"},     {53, "SWAP_PROJECTS"},
    {54, "MOVE_AUDIO"},         {61, "SCREEN_SAVER_LOCK"},
    {62, "CAN_SLAVES_FLATTEN"}, {63, "FLATTEN_PROJECT_FILES"},
};

// Holds null pointers until Fill has run, so a reader has to go through InitNames first.
std::array<const char *, kCommands> names;
std::once_flag filled;

void Fill()
{
    // The whole table gets the fallback first; done after the loop, this would wipe the names just
    // stored.
    names.fill(kUnknown);
    for (const Named &n : kNamed)
        names[size_t(n.code)] = n.name;
}

}  // namespace

// A caller that arrives while another thread is filling waits until the table is complete; later
// calls return without running Fill again.
void RovazUriz::InitNames() { std::call_once(filled, Fill); }

const char *RovazUriz::CommandName(unsigned char code)
{
    InitNames();
    // Code 60 lies inside the table and finds the fallback Fill left there; code 66 and above
    // never index it.
    return code < kCommands ? names[code] : kUnknown;
}
