// The archiver's state, mode and status line, the TAPE-to-DISK translation,
// the mailbox and the SCSI sense check.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archiver/Archiver.h"
#include "audio/CardCount.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

struct StateRow {
    const char *name;
    const char *status;  // 14 characters
};

// Indexed directly by state number, so the rows must keep the order of the State constants: number
// 10 has to be WAITING_FOR_TAPE for the log and the status line to agree with the state. A new
// state needs its row at the same position.
const StateRow kStates[Archiver::NumStates] = {
    {"IDLE", "              "},
    {"READY", "    READY     "},
    {"PREPARING", "  PREPARING   "},
    {"BACKINGUP_FILES", "  BACKING UP  "},
    {"RESTORING_FILES", "  RESTORING   "},
    {"EXPORTING_FILES", "  EXPORTING   "},
    {"IMPORTING_FILES", "  IMPORTING   "},
    {"DISCARDING_FILES", "   DELETING   "},
    {"SALVAGING_FILES", "  RECOVERING  "},
    {"PAUSED", "    PAUSED    "},
    {"WAITING_FOR_TAPE", " INSERT TAPE  "},
    {"LOADING_TAPE", " LOADING TAPE "},
    {"CHANGING_PARTITIONS", "   LOCATING   "},
    {"FORMATTING", "  FORMATTING  "},
    {"INITIALIZING", " INITIALIZING "},
    {"CHECKING", "CHECKING TAPE "},
    {"CONFIRMING", "  CONFIRMING  "},
    {"REWINDING_TAPE", "  REWINDING   "},
    {"UNLOADING_TAPE", "  UNLOADING   "},
};

const char *const kModes[Archiver::NumModes] = {"BACKUP", "RESTORE", "EXPORT", "IMPORT", "DELETE", "RECOVER"};

// The FTP transfer errors: going IDLE after one keeps the connection.
bool IsFtpTransferError(int code) { return code >= err::FTPError && code <= err::FTPError + 5; }

// Copies at most size - 1 characters and ends the copy.
void CopyCut(char *to, size_t size, const char *from) { std::snprintf(to, size, "%s", from ? from : ""); }

}  // namespace

// The three lookups check the range first, so a number outside the table gives "?" or an empty
// status instead of a read beyond the array.
const char *Archiver::StateName(int s) { return s >= 0 && s < NumStates ? kStates[s].name : "?"; }
const char *Archiver::ModeName(int m) { return m >= 0 && m < NumModes ? kModes[m] : "?"; }
const char *Archiver::StateStatus(int s) { return s >= 0 && s < NumStates ? kStates[s].status : ""; }

// The unit's number in log lines: the device modulo the cards when two or
// more cards are in, else 0.
int Archiver::UnitNumber() const
{
    const int cards = cardCount.load(std::memory_order_relaxed);
    const int id = Device();
    // With 2 cards, device 5 gives unit 1; with one card, or a negative device, the result is 0.
    return cards >= 2 && id >= 0 ? id % cards : 0;
}

// Acts only on a real change to IDLE, so setting IDLE again does not disconnect twice. The
// protocol preference must be on and the current device must be the network one.
void Archiver::DisconnectNetworkOnIdle(int oldState)
{
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    if (oldState == kIdle || !prefs || !prefs->NetworkTransferProtocolFlag() || Device() != FileSystem::kNetworkID)
        return;
    // The error code is read here, so a failing transfer has to record it before it sets the state
    // to IDLE, or the connection is closed.
    if (IsFtpTransferError(ErrorCode()))
        RTXDebug::Printf("FTP Error:  Not disconnecting\n");
    else if (theFileSystem)
        (void)theFileSystem->DisconnectNetVolume(0);  // closing a link nobody uses: nothing to report
}

void Archiver::State(int newState)
{
    const int oldState = state.load(std::memory_order_acquire);
    // This runs before the new state is stored, so other threads keep seeing the old state until
    // the disconnect has returned.
    if (newState == kIdle)
        DisconnectNetworkOnIdle(oldState);
    state.store(newState, std::memory_order_release);
    // Entering PAUSED keeps the status line the user last saw.
    if (newState != kPaused)
        Status("%s", TranslateText(StateStatus(newState)));
    if (MORVA_ioDebugFlag) {
        char text[64];
        std::snprintf(text, sizeof text, "%s: %s", ModeName(Mode()), StateName(newState));
        RTXDebug::Printf("%d: %s\n", UnitNumber(), text);
    }
}

// Only the format goes through TranslateText, not the arguments. That is why State() translates
// its text itself before passing it through "%s". Formatting happens in a local buffer, and the
// lock is held just for the copy.
void Archiver::Status(const char *format, ...)
{
    char text[kStatusSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, TranslateText(format), args);
    va_end(args);
    CheckedLock<> hold(statusLock);
    std::memcpy(statusText, text, sizeof statusText);
}

// Returns a copy made under the lock, so a caller never holds a pointer into text that another
// thread is replacing.
Archiver::StatusText Archiver::Status() const
{
    StatusText copy;
    CheckedLock<> hold(statusLock);
    std::memcpy(copy.text, statusText, sizeof copy.text);
    return copy;
}

// Each thread has its own ring of four: a text translated on one thread is
// never overwritten by a translation on another.
const char *Archiver::TranslateText(const char *text) const
{
    constexpr int kRing = 4;
    constexpr int kTextSize = 80;
    thread_local char ring[kRing][kTextSize];
    thread_local int next = 0;
    // Without a translation the caller's own pointer comes back, null included. A translated text
    // lives in the ring, is cut at 79 characters, and is overwritten by the fourth translation
    // after it on the same thread.
    if (!text || !DiskBackupFlag() || !std::strstr(text, "TAPE"))
        return text;
    char *out = ring[next];
    next = (next + 1) % kRing;
    CopyCut(out, kTextSize, text);
    // Both words have four letters, so the replacement is done in place and the padding holds: "
    // INSERT TAPE  " becomes " INSERT DISK  ".
    for (char *at = std::strstr(out, "TAPE"); at; at = std::strstr(at + 4, "TAPE"))
        std::memcpy(at, "DISK", 4);
    return out;
}

// Queues one message for GetMessage(). The first line feed splits it into title and text; without
// one the text is empty.
void Archiver::Message(const char *format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    RTXSemaphoreBlock hold(&msgSemaphore);
    std::vsnprintf(text, sizeof text, TranslateText(format), args);
    va_end(args);
    char *lineFeed = std::strchr(text, '\n');
    const char *second = "";
    if (lineFeed) {
        *lineFeed = '\0';
        second = lineFeed + 1;
    }
    // When the mailbox is full, the oldest message is logged and dropped to make room for the new
    // one. Read and write positions are equal at that point, so the read position must move on
    // before the slot is overwritten.
    if (messageCount == kMailboxSlots) {
        RTXDebug::Printf("Archiver::Message(): [%s] [%s] LOST!\n", messageTitles[messageRead],
                         messageTexts[messageRead]);
        messageRead = (messageRead + 1) % kMailboxSlots;
        --messageCount;
    }
    CopyCut(messageTitles[messageWrite], kMessageLineSize, text);
    CopyCut(messageTexts[messageWrite], kMessageLineSize, second);
    messageWrite = (messageWrite + 1) % kMailboxSlots;
    ++messageCount;
    // The count is mirrored in an atomic, which lets MessageCount() poll without taking the
    // semaphore. Each change to messageCount has to be published this way.
    waitingMessages.store(messageCount, std::memory_order_release);
}

// Takes the oldest message out of the mailbox. Both buffers must hold kMessageLineSize characters;
// with nothing waiting, both come back as empty strings.
void Archiver::GetMessage(char *title, char *text)
{
    RTXSemaphoreBlock hold(&msgSemaphore);
    title[0] = '\0';
    text[0] = '\0';
    if (messageCount == 0) {
        RTXDebug::Printf("Archiver::GetMessage() NO MESSAGES!\n");
        return;
    }
    CopyCut(title, kMessageLineSize, messageTitles[messageRead]);
    CopyCut(text, kMessageLineSize, messageTexts[messageRead]);
    messageRead = (messageRead + 1) % kMailboxSlots;
    --messageCount;
    waitingMessages.store(messageCount, std::memory_order_release);
}

void Archiver::MessageReset()
{
    RTXSemaphoreBlock hold(&msgSemaphore);
    messageCount = 0;
    messageWrite = 0;
    messageRead = 0;
    std::memset(messageTitles, 0, sizeof messageTitles);
    std::memset(messageTexts, 0, sizeof messageTexts);
    waitingMessages.store(0, std::memory_order_release);
}

int Archiver::MessageCount() const { return waitingMessages.load(std::memory_order_acquire); }

// Takes no messages itself: it returns once others have emptied the mailbox, or as soon as Sleep()
// gives a nonzero result.
void Archiver::WaitForMessages()
{
    while (MessageCount() > 0 && Sleep(29) == 0) {
    }
}

void Archiver::CheckSense(int error)
{
    if (error != err::SCSICheckCondition)
        return;
    int id = 0, key = 0, code = 0, qualifier = 0;
    // The line feed in the format makes the ID the title and the sense values the text: ID 3, key
    // 5, code 0x24, qualifier 0 show as "SCSI ERROR ID=03" and "K=5H C=24H Q=00H".
    FileSystem::LastSenseData(&id, &key, &code, &qualifier);
    Message("SCSI ERROR ID=%02x\nK=%01xH C=%02xH Q=%02xH", id, key, code, qualifier);
}
