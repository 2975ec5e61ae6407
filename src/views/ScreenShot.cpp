// MORVAMainWindow, the slice that reaches beyond the page: the screen shot
// and the touchscreen lock with its notice and locked alert.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "platform/view/Picture.h"
#include "platform/view/ReplaceFile.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/MorvaGlobals.h"
#include "views/AlertWindow.h"
#include "views/MainWindow.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace views {

namespace {

using platform::Bitmap;
using platform::ColorSpace;
using platform::FourCC;

constexpr const char *kShotFolder = "Screen Shot";
constexpr const char *kShotName = "RODOREriv";
constexpr const char *kShotTemporary = "RODOREriv.tmp";
constexpr const char *kFallbackPath = "/boot/home/morva/ScreenShot.bmp";
constexpr int kPathSize = 1024;

constexpr const char *kNoTranslator = "No translator found.";
constexpr const char *kCannotCreate = "Could not create capture file.";
constexpr const char *kCannotSave = "Could not save the image.";

// The notice and the locked alert.
constexpr platform::Rect kNoticeFrame{0, 0, 299, 50};
constexpr platform::Rect kAlertFrame{0, 0, 299, 107};
constexpr platform::Rect kTallAlertFrame{0, 0, 299, 127};
constexpr int kTallScreenLines = 600;

std::atomic<long long> failWritesAfter{-1};
std::atomic<long long> lastHoldMicros{0};

// The picture writers the shot may use, in the order a roster lists them:
// the format group and type each writes and the colour spaces it takes.
// The last that writes 'bits'/'BMP ' and takes the grab's space is used.
struct ShotWriter {
    uint32_t group;
    uint32_t type;
    bool (*takes)(ColorSpace space);
    status_t (*encode)(const Bitmap &picture, const platform::view::BytesSink &sink);
};
const ShotWriter kShotWriters[] = {
    {FourCC("bits"), FourCC("BMP "), [](ColorSpace space) { return space == ColorSpace::RGB32; },
     platform::view::EncodeBmp24},
};

const ShotWriter *ChooseWriter(ColorSpace space)
{
    const ShotWriter *chosen = nullptr;
    for (const ShotWriter &w : kShotWriters)
        if (w.group == FourCC("bits") && w.type == FourCC("BMP ") && w.takes(space))
            chosen = &w;
    return chosen;
}

// The sink through which the shot's bytes go, with the test's write fault.
platform::view::BytesSink Faulting(platform::view::BytesSink sink)
{
    return [sink = std::move(sink), written = 0LL](const uint8_t *bytes, size_t count) mutable {
        const long long limit = failWritesAfter.load();
        if (limit >= 0 && written + (long long)count > limit)
            return false;
        written += (long long)count;
        return sink(bytes, count);
    };
}

// Writes through a file of a volume in pieces the buffer takes.
platform::view::BytesSink BufferSink(FileBuffer *file)
{
    return [file](const uint8_t *bytes, size_t count) {
        while (count > 0) {
            const int piece = int(std::min<size_t>(count, 1u << 20));
            int done = 0;
            if (file->Write(bytes, piece, &done) != err::NoError || done != piece)
                return false;
            bytes += piece;
            count -= size_t(piece);
        }
        return true;
    };
}

// The fallback file, a platform path in the unit's home.
std::string WriteFallback(const Bitmap &shot, const ShotWriter &writer)
{
    const std::string host = platform::MapPath(kFallbackPath);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    FILE *probe = nullptr;
    // A file that cannot be made at all is told apart from a failed write.
    if ((probe = std::fopen((host + ".tmp").c_str(), "wb")) == nullptr)
        return kCannotCreate;
    std::fclose(probe);
    const status_t status = platform::view::WriteReplacing(host, [&](FILE *file) {
        return writer.encode(shot, Faulting([file](const uint8_t *bytes, size_t count) {
                                 return std::fwrite(bytes, 1, count, file) == count;
                             })) == B_OK;
    });
    if (status != B_OK)
        return kCannotSave;
    return std::string("Saved screen as '") + kFallbackPath + "'.";
}

// Writes the shot to the drive path `name` on `volume` (`rest` the path
// behind the drive letter) through the manager's file calls: a temporary
// file beside it first, put in its place once whole. The caller holds the
// file system's semaphore.
std::string WriteOnVolume(const Bitmap &shot, const ShotWriter &writer, FileSystem *fs, FileVolume *volume,
                          const std::string &name, const std::string &rest)
{
    const std::string drive = name.substr(0, name.size() - rest.size());
    const std::string temporary = rest.substr(0, rest.rfind('/') + 1) + kShotTemporary;
    const std::string temporaryName = drive + temporary;
    if (fs->IsFile(temporaryName.c_str(), 0))
        (void)fs->RemoveFile(temporaryName.c_str());  // a leftover of a shot that failed; a folder stays
    FileBuffer *file = nullptr;
    if (fs->FileOpen(&file, temporaryName.c_str(), FileBuffer::kWrite) != err::NoError || !file) {
        if (file && fs->FileClose(file) != err::NoError)
            delete file;
        return kCannotCreate;
    }
    bool written = writer.encode(shot, Faulting(BufferSink(file))) == B_OK;
    if (fs->FileClose(file) != err::NoError) {
        delete file;  // a handle whose close failed is still the caller's
        written = false;
    }
    if (written && volume->ReplaceFile(temporary.c_str(), rest.c_str()) == err::NoError)
        return "";
    (void)fs->RemoveFile(temporaryName.c_str());
    return kCannotSave;
}

}  // namespace

void MORVAMainWindow::FailShotWritesAfter(long long bytes) { failWritesAfter.store(bytes < 0 ? -1 : bytes); }

long long MORVAMainWindow::LastShotHoldMicros() { return lastHoldMicros.load(); }

void MORVAMainWindow::SaveScreen()
{
    auto *screen = dynamic_cast<platform::view::Compositor *>(WindowScreen());
    if (!screen)
        return;
    std::unique_ptr<Bitmap> grab = screen->Grab();
    if (!grab)
        return;
    // The configured size, but never more than the grab holds: a screen
    // smaller than the configuration gives a smaller file.
    const int width = std::min<int>(MORVA_grafixWidth, grab->Width());
    const int height = std::min<int>(MORVA_grafixHeight, grab->Height());
    if (width <= 0 || height <= 0)
        return;
    std::unique_ptr<Bitmap> shot = Bitmap::Create(width, height, grab->Space());
    if (!shot)
        return;
    const size_t rowBytes = std::min<size_t>(size_t(shot->BytesPerRow()), size_t(grab->BytesPerRow()));
    for (int y = 0; y < height; ++y)
        std::memcpy(shot->Row(y), grab->Row(y), rowBytes);
    grab.reset();

    const std::string text = WriteShot(*shot);
    RTXDebug::Printf("SaveScreen: %s\n", text.c_str());
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    CloseShotAlertWindow();
    if (!window)
        return;
    const platform::Rect bounds = CentringBounds();
    platform::Rect frame = ShotAlertWindow::FrameFor(text);
    const float widest = bounds.right - bounds.left;
    if (frame.right > widest)
        frame.right = widest;
    auto *alert = new ShotAlertWindow(CentredIn(frame, bounds), text);
    alert->Show();
    alert->Activate(true);
}

std::string MORVAMainWindow::WriteShot(const Bitmap &shot)
{
    const ShotWriter *writer = ChooseWriter(shot.Space());
    FileSystem *fs = theFileSystem;
    std::string name;
    if (fs) {
        char letter[kPathSize] = {}, base[kPathSize] = {}, system[kPathSize] = {};
        (void)fs->GetSystemPath(letter, base, system, kShotFolder);  // a folder it cannot make fails the open below
        name = std::string(letter) + ":" + system + "/" + kShotFolder + "/" + kShotName + ".bmp";
    }
    std::string text;
    FileVolume *volume = nullptr;
    const char *rest = nullptr;
    {
        // Held from resolving the volume until the file is in place, never
        // while anyone reads the alert.
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        const auto held = std::chrono::steady_clock::now();
        if (fs && !name.empty())
            volume = fs->GetVolume(name.c_str(), &rest, true);
        if (!writer)
            text = kNoTranslator;
        else if (volume && rest)
            text = WriteOnVolume(shot, *writer, fs, volume, name, rest);
        lastHoldMicros.store(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - held).count());
    }
    if (writer && !(volume && rest))
        return WriteFallback(shot, *writer);
    if (text.empty())
        text = "Saved screen as '" + std::string(rest) + "'.";
    return text;
}

platform::Rect MORVAMainWindow::CentringBounds() const
{
    return window ? window->FrameShot()
                  : platform::Rect{0, 0, float(MORVA_grafixWidth - 1), float(MORVA_grafixHeight - 1)};
}

// ---- the touchscreen lock ----

void MORVAMainWindow::TouchscreenLock(int lock)
{
    const int now = lock != 0 ? 1 : 0;
    // Under the windows' lock, so that the notice of the last change is
    // the one that stays.
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    if (touchscreenLock.exchange(now) == now)
        return;
    RTXDebug::Printf("GRFX: touchscreen %s\n", now ? "locked" : "unlocked");
    CloseInformWindow();
    CloseAlertWindow();
    if (!window)
        return;
    auto *notice = new InformWindow(CentredIn(kNoticeFrame, CentringBounds()), "InformWindow", this, now);
    notice->Show();
    notice->Activate(true);
}

void MORVAMainWindow::TouchscreenIsLocked()
{
    lockedAlerts.fetch_add(1);
    std::lock_guard<std::recursive_mutex> g(AlertWindowsLock());
    if (theAlertWindow)
        return;
    CloseInformWindow();
    if (!window)
        return;
    const platform::Rect frame = MORVA_grafixHeight > kTallScreenLines ? kTallAlertFrame : kAlertFrame;
    auto *alert = new AlertWindow(CentredIn(frame, CentringBounds()), "AlertWindow", this);
    alert->Show();
    alert->Activate(true);
}

}  // namespace views
