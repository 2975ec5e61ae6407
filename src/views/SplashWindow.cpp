// The splash window: making and ending, the tick, start and stop, input,
// the screen's reports and the pictures. The lens is in SplashLens.cpp.
#include "views/SplashWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "control/Controller.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "panel/LongOpBlock.h"
#include "platform/Folders.h"
#include "platform/RawKeys.h"
#include "platform/view/Compositor.h"
#include "rtx/RTXDebug.h"
#include "util/UtilHooks.h"
#include "views/BitmapUtils.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/ScreenPeers.h"

namespace views {

namespace pv = platform::view;
using platform::Rect;

namespace {

constexpr const char *kSplashPicture = "/boot/home/morva/resources/ZGraphics/MORVA6Splash.bmp";
constexpr const char *kRefractPicture = "/boot/home/morva/resources/ZGraphics/kqoutline8.bmp";
constexpr const char *kCustomFolder = "Custom/Splash";
// The assertions' source, as the views' log names it.
constexpr const char *kAssertSource = "grafix/SplashWindow";
// The refraction picture is read as 256 x 256 bytes.
constexpr int kRefractSide = 256;

constexpr uint32_t kViewFlags = pv::kFullUpdateOnResize | pv::kWillDraw | pv::kFrameEvents;

// The recorder's: the preferences and the controller's saver lock.
SaverSettings RecorderSettings()
{
    // Without a controller the defaults of SaverSettings stand. Without preferences the delay and
    // effects flag stay at their defaults, but the lock is still read.
    SaverSettings settings;
    if (Controller *controller = theController) {
        if (::Prefs *prefs = controller->Prefs()) {
            settings.delay = prefs->ScreenSaverDelay();
            settings.effectsFlag = prefs->ScreenSaverEffectsFlag();
        }
        settings.locked = controller->ScreenSaverLock() != 0;
    }
    return settings;
}

int RecorderFileList(char (*paths)[SplashWindow::kPathSize], int capacity)
{
    // `count` goes in as the number of rows `paths` can take and comes back as the number of
    // names. A failed listing counts as no pictures, so the built-in one stays on show.
    int count = capacity;
    FileSystem *fs = theFileSystem;
    if (!fs || fs->GetFileList(kCustomFolder, paths, &count) != err::NoError)
        return 0;
    return count;
}

}  // namespace

SplashView::SplashView(Rect frame) : View(frame, "SplashView", pv::ResizingMode::FollowAllSides, kViewFlags)
{
    SetViewColor(pv::kTransparentColor);
}

BufferView::BufferView(Rect frame) : View(frame, "BufferView", pv::ResizingMode::FollowAllSides, kViewFlags)
{
    SetViewColor(NBlack);
    SetHighColor(NWhite);
    SetLowColor(MedGrey);
}

// ---- making and ending ------------------------------------------------------

SplashWindow::SplashWindow(platform::Screen *screen, int width, int height, const std::string &title,
                           ::MORVAMainWindow *mainWindow)
    : m_main_window(mainWindow), m_screen(screen), m_settings(RecorderSettings), m_lister(RecorderFileList)
{
    // Only a Compositor gives a direct window, whose frame this class writes to itself. With
    // another screen m_kit stays null: the countdown still runs, but SaverTick returns at once and
    // no lens is drawn.
    auto *composed = dynamic_cast<pv::Compositor *>(screen);
    m_id = composed ? composed->MakeDirectWindow(title, width, height) : screen->MakeWindow(title, width, height);
    m_kit = composed ? dynamic_cast<pv::DirectWindow *>(composed->WindowOf(m_id)) : nullptr;
    // The lock is the window's own frame lock when there is one, else a private one, so the rest
    // of the class can lock m_locker without asking which it has.
    m_locker = m_kit ? m_kit->SharedFrameLock() : std::make_shared<pv::FrameLock>();
    if (m_kit && m_kit->Lock()) {
        m_kit->SetFilter(this);
        m_kit->AddChild(new SplashView(m_kit->Bounds()));
        m_kit->Unlock();
    }
    {
        // The splash map and its picture must exist before the connection is set below, because
        // the first report makes DirectConnected copy that picture into the frame. Rectangles name
        // their last pixel, hence the - 1: a width of 800 gives right = 799.
        std::lock_guard<pv::FrameLock> g(*m_locker);
        MakeSplashMap(Rect{0, 0, float(width - 1), float(height - 1)}, true);
        LoadSplashBitmap(1);
        m_refract_bits = LoadRefractBitmap(&m_refract_bpr);
        m_dirty = true;
    }
    // Not under m_locker: going full screen takes the window's lock.
    if (m_kit) {
        m_kit->SetConnection(this);
        m_kit->SetFullScreen(true);
    }
}

SplashWindow::~SplashWindow()
{
    // Set before anything is taken down: Animate then copies no more lens squares, and
    // DirectConnected turns away a new start. A connection already made still gets its stop
    // report.
    m_closing = true;
    Hide();
    if (m_kit) {
        // Once the connection is cleared no report reaches this object;
        // the window (the screen's) then goes on its own thread.
        m_kit->SetConnection(nullptr);
        if (m_kit->Lock()) {
            if (m_kit->Filter() == this)
                m_kit->SetFilter(nullptr);
            m_kit->Unlock();
        }
        m_kit->Quit();
    }
    // The pictures go last, once neither the connection nor the filter can lead back into this
    // object.
    std::lock_guard<pv::FrameLock> g(*m_locker);
    DeallocateLens();
    m_clip_list.clear();
    m_refract_map.reset();
    m_orig_map.reset();
    m_buffer_map.reset();
    m_splash_map.reset();
}

void SplashWindow::UseSettings(SettingsSource source)
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    m_settings = source ? std::move(source) : SettingsSource(RecorderSettings);
}

void SplashWindow::UseFileLister(FileLister lister)
{
    // An index of -1 marks the list as not read yet, so the next LoadSplashBitmap(0) asks the new
    // lister and begins again with its first picture.
    std::lock_guard<pv::FrameLock> g(*m_locker);
    m_lister = lister ? std::move(lister) : FileLister(RecorderFileList);
    m_image_index = -1;
    m_file_count = 0;
    m_file_names.clear();
}

SaverSettings SplashWindow::Settings() const { return m_settings(); }

// ---- the facade's ---------------------------------------------------------

void SplashWindow::ResetSaver()
{
    // While locked the countdown keeps its value. A running saver has it at 0, so Animate never
    // sees the non-zero value that would end it. A delay of -1 gives a negative count, which ends
    // a running saver and starts none.
    const SaverSettings settings = Settings();
    if (!settings.locked)
        m_countdown.store(settings.delay * kTicksPerDelayUnit);
}

void SplashWindow::ResizeTo(int width, int height) { m_screen->ResizeWindow(m_id, width, height); }
void SplashWindow::Show() { m_screen->ShowWindow(m_id); }
void SplashWindow::Hide() { m_screen->HideWindow(m_id); }

bool SplashWindow::MainWindowActive() const
{
    auto *main = dynamic_cast<views::MORVAMainWindow *>(m_main_window);
    pv::Window *mainKit = main ? main->KitWindow() : nullptr;
    auto *composed = dynamic_cast<pv::Compositor *>(m_screen);
    if (!mainKit || !composed)
        return m_main_window != nullptr;  // a screen without kit windows: nothing else is active
    // The saver may only start over the main window; with another kit window in front, the
    // countdown waits at 0 until the main window is active again.
    return composed->ActiveWindow() == mainKit;
}

void SplashWindow::Animate()
{
    // 1. No saver while a long operation shows.
    if (LongOpBlock::TimerShowing())
        ResetSaver();
    // Input never stops the saver directly. It calls ResetSaver, and the next tick finds the count
    // non-zero and stops it here. From a count of 3, three ticks count down to 0 and the fourth
    // starts the saver.
    if (m_saver_on.load()) {
        // 2. Somebody restarted the delay: the saver ends.
        if (m_countdown.load() != 0)
            DisableSaver();
        else
            SaverTick();
    } else if (m_countdown.load() > 0) {
        // 3. Counted down on ticks that find it above 0; a tick that finds
        // it at 0 starts the saver. A negative delay (the settings page's
        // "off", stored as -1) leaves it below 0: no saver, and no count
        // that would run on past the smallest int.
        m_countdown.fetch_sub(1);
    } else if (m_countdown.load() == 0 && MainWindowActive()) {
        EnableSaver();
    }
    // 4. The lens square into the frame.
    if (m_saver_on.load() && !m_closing.load())
        CopyLensToFrame();
}

// ---- start and stop ---------------------------------------------------------

void SplashWindow::EnableSaver()
{
    // The order matters here: picture, bounds, lens size, lens table, place, then the maps the
    // drawing reads. The running flag is set last, since Animate and FilterMessage read it without
    // this lock.
    std::lock_guard<pv::FrameLock> g(*m_locker);
    if (m_saver_on.load())
        return;
    // Puts the next custom picture into the splash map. If none can be loaded, the map keeps what
    // it shows.
    LoadSplashBitmap(0);
    ::srandom(unsigned(std::time(nullptr)));
    const Rect bounds = WindowBounds();
    // These are the last coordinates, not the sizes: a window 800 pixels wide gives m_max_x = 799.
    m_max_y = int32_t(bounds.bottom);
    m_max_x = int32_t(bounds.right);
    m_lens_margin = 5;
    m_lens_radius = 100;
    DeallocateLens();
    m_lens_power = 3.5f;
    const int r = m_lens_radius, gap = m_lens_margin;
    // Decided before the random place is drawn, so that the divisors below are used only on a
    // screen larger than kLensRoom. A smaller one shows the picture without a lens.
    m_lens_room = m_max_x > kLensRoom && m_max_y > kLensRoom;
    // The reflection works out each source pixel while drawing and needs no table. The other
    // effects get one of n x n entries, n = 2 * (100 + 5) = 210. Radius and margin must be set
    // before this, as AllocateLens sizes the table by them.
    if (m_lens_room && m_effect != kReflection) {
        AllocateLens();
        MakeRoundLens(r, r);
    }
    if (m_lens_room) {
        // With m_max_x = 799 the divisor is 799 - 2 - 205 = 592, so the square starts at a column
        // from 0 to 591. MoveLens turns it round if that is too near an edge.
        m_lens_x = int32_t(::random() % (m_max_x - 2 - (2 * r + gap)));
        m_lens_y = int32_t(::random() % (m_max_y - 2 - (2 * r + gap)));
    } else {
        m_lens_x = m_lens_y = 0;
    }
    // The step of 5 pixels equals the margin, which shows the picture unchanged. When the square
    // moves on, the strip it leaves behind was margin and already holds the right pixels, so
    // nothing has to be restored. A step larger than the margin would leave a trail of lens edges.
    m_lens_dx = m_lens_dy = -gap;
    FreeSaverMaps();
    // The lens is drawn only for RGB32; in another colour space PlainDraw and ReflectDraw return
    // without touching the buffer.
    m_color_space = pv::Compositor::Current() ? pv::Compositor::Current()->Space() : platform::ColorSpace::RGB32;
    const int width = int(bounds.right) + 1, height = int(bounds.bottom) + 1;
    // The lens reads from this copy, whose pixels can be reached through a plain pointer without
    // locking the splash map on every tick.
    m_orig_map = platform::Bitmap::Create(width, height, platform::ColorSpace::RGB32);
    if (m_orig_map && m_splash_map && m_splash_map->IsValid() && m_splash_map->Lock()) {
        // Only the part both bitmaps have is copied, row by row because their row lengths in bytes
        // may differ. RGB32 takes 4 bytes a pixel.
        const int rows = std::min(height, m_splash_map->Height());
        const size_t bytes = size_t(std::min(width, m_splash_map->Width())) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(m_orig_map->Row(y), m_splash_map->Pixels()->Row(y), bytes);
        m_splash_map->Unlock();
    }
    if (!m_orig_map || !HasRgbPixels(m_orig_map.get()))
        AssertFailedLine("m_orig_map && m_orig_map->IsValid()", kAssertSource, __LINE__, 0);
    const int n = 2 * (r + gap);
    if (m_lens_room)
        m_buffer_map = platform::Bitmap::Create(n, n, platform::ColorSpace::RGB32);
    if (m_lens_room && (!m_buffer_map || !HasRgbPixels(m_buffer_map.get())))
        AssertFailedLine("m_buffer_map && m_buffer_map->IsValid()", kAssertSource, __LINE__, 0);
    // A map that could not be made leaves its pointer null, and the drawing and copying functions
    // check for that before they write.
    m_orig_bits = m_orig_map ? reinterpret_cast<uint32_t *>(m_orig_map->Bits()) : nullptr;
    m_buffer_bits = m_buffer_map ? reinterpret_cast<uint32_t *>(m_buffer_map->Bits()) : nullptr;
    if (m_kit && m_kit->IsHidden())
        Show();
    if (m_kit)
        m_kit->Activate(true);  // keys reach the saver while it shows
    Peers().ShowCursor(false);
    m_saver_on.store(1);
}

void SplashWindow::DisableSaver()
{
    // Tested without the lock first, so that a locked or stopped saver costs little, and again
    // under it, since another thread may have stopped the saver meanwhile.
    if (!m_saver_on.load() || Settings().locked)
        return;
    std::lock_guard<pv::FrameLock> g(*m_locker);
    if (!m_saver_on.load())
        return;
    m_saver_on.store(0);
    if (m_kit && !m_kit->IsHidden())
        Hide();
    if (m_kit)
        m_kit->Activate(false);
    // Starts the full delay again. Otherwise a count still at 0 would bring the saver back on the
    // next tick.
    ResetSaver();
    // With flag 2 each stop moves on to another effect, which the next EnableSaver builds its
    // table for.
    if (Settings().effectsFlag == 2)
        m_effect = NextEffect(m_effect);
    DeallocateLens();
    FreeSaverMaps();
}

void SplashWindow::FreeSaverMaps()
{
    // The raw pointers point into the maps, so they are cleared before the maps go. The caller
    // holds m_locker, which keeps a copy in progress from losing its buffer.
    m_orig_bits = m_buffer_bits = nullptr;
    m_buffer_map.reset();
    m_orig_map.reset();
}

void SplashWindow::SaverTick()
{
    // An effects flag of 0 leaves the picture standing still with no lens. The lens also rests
    // while the window is hidden or not active.
    if (!m_kit || !m_kit->IsActive() || m_kit->IsHidden() || Settings().effectsFlag == 0)
        return;
    std::lock_guard<pv::FrameLock> g(*m_locker);
    if (!m_saver_on.load() || !m_lens_room)
        return;
    // The square moves first and is then drawn for its new place, because both drawing functions
    // read the source pixels relative to m_lens_x and m_lens_y. CopyLensToFrame later puts it at
    // that same place.
    MoveLens();
    if (m_effect == kReflection)
        ReflectDraw();
    else
        PlainDraw();
}

Rect SplashWindow::WindowBounds() const
{
    if (m_kit) {
        // The frame is shifted to start at 0, 0. With neither window nor splash map the result has
        // right and bottom -1, which EnableSaver turns into a size of 0 and no room for a lens.
        const Rect frame = m_kit->FrameShot();
        return {0, 0, frame.right - frame.left, frame.bottom - frame.top};
    }
    if (m_splash_map)
        return m_splash_map->Bounds();
    return {0, 0, -1, -1};
}

// ---- input ------------------------------------------------------------------

void SplashWindow::FilterMessage(pv::Window *w, platform::Message *message, pv::Handler *handler)
{
    const uint32_t what = message->what;
    if (what == pv::kMouseDownMessage) {
        // A click only restarts the delay and is then dispatched as usual, unlike a key, which is
        // passed on and goes no further here.
        if (m_saver_on.load())
            ResetSaver();
    } else if (platform::IsKeyMessage(what) && m_saver_on.load()) {
        // The key still acts on the recorder: it goes to the main window.
        ResetSaver();
        // The key is forwarded even when the saver is locked and stays on. Without a kit main
        // window it is dropped.
        auto *main = dynamic_cast<views::MORVAMainWindow *>(m_main_window);
        if (pv::Window *mainKit = main ? main->KitWindow() : nullptr)
            mainKit->PostMessage(*message);
        return;
    }
    // Moves, and everything else, as usual.
    w->DispatchMessage(message, handler);
}

void SplashWindow::MessageReceived(pv::Window *w, platform::Message *message)
{
    (void)w;
    (void)message;
}

void SplashWindow::ScreenChanged(pv::Window *w, Rect frame, platform::ColorSpace space)
{
    (void)w;
    (void)frame;
    (void)space;
}

void SplashWindow::WindowActivated(pv::Window *w, bool active)
{
    (void)w;
    (void)active;
}

void SplashWindow::FrameResized(pv::Window *w, float width, float height)
{
    (void)w;
    // `width` and `height` are used as last coordinates, without the constructor's - 1. The map is
    // made anew for the size and shows the built-in picture until a saver start loads a custom
    // one.
    std::lock_guard<pv::FrameLock> g(*m_locker);
    MakeSplashMap(Rect{0, 0, width, height}, false);
    LoadSplashBitmap(1);
}

// ---- the screen's reports -----------------------------------------------------

void SplashWindow::DirectConnected(const pv::DirectBufferInfo &info)
{
    // After closing has begun, only a window still connected is heard, so that its stop report can
    // clear m_bits.
    if (!m_connected && m_closing.load())
        return;
    std::lock_guard<pv::FrameLock> g(*m_locker);
    switch (info.state) {
    case pv::DirectState::Start: m_connected = true; [[fallthrough]];
    case pv::DirectState::Change:
        m_bits = info.bits;
        m_bytes_per_row = info.bytesPerRow;
        m_pixel_format = info.pixelFormat;
        m_window_bounds = info.windowBounds;
        // Set before the copy, which clears it on success. If the splash map cannot be locked it
        // stays set.
        m_dirty = true;
        m_clip_list = info.clipList;
        m_clip_count = int32_t(m_clip_list.size());
        CopySplashToFrame();
        break;
    case pv::DirectState::Stop:
        m_connected = false;
        // The frame memory may not be touched after a stop; both copying functions return when
        // m_bits is null.
        m_bits = nullptr;
        break;
    }
}

// Each visible rectangle receives the picture's pixels of the same window
// position (m_locker held).
void SplashWindow::CopySplashToFrame()
{
    if (!m_bits || !m_splash_map || !m_splash_map->IsValid() || !m_splash_map->Lock())
        return;  // m_dirty stays set
    const platform::Bitmap *picture = m_splash_map->Pixels();
    // Clip rectangles and window bounds are in frame coordinates, so the picture's rectangle is
    // moved there before intersecting. With the window at column 100 and a clip starting at 130,
    // frame byte 130 * 4 = 520 of a row takes picture byte 30 * 4 = 120.
    const pv::PixelRect inside =
        pv::Offset({0, 0, picture->Width() - 1, picture->Height() - 1}, m_window_bounds.left, m_window_bounds.top);
    for (const pv::PixelRect &clip : m_clip_list) {
        const pv::PixelRect r = pv::Intersect(clip, inside);
        if (r.Empty())
            continue;
        for (int y = r.top; y <= r.bottom; ++y) {
            const uint8_t *from = picture->Row(y - m_window_bounds.top) + size_t(r.left - m_window_bounds.left) * 4;
            std::memcpy(m_bits + size_t(y) * size_t(m_bytes_per_row) + size_t(r.left) * 4, from, size_t(r.Width()) * 4);
        }
    }
    m_splash_map->Unlock();
    m_dirty = false;
}

// The lens square drawn this tick, at its place, inside the visible
// rectangles.
void SplashWindow::CopyLensToFrame()
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    // m_dirty is set by the drawing functions, so a tick that drew nothing new normally copies
    // nothing.
    if (!m_connected || !m_dirty || !m_bits || !m_buffer_bits || !m_saver_on.load())
        return;
    const int n = m_buffer_map->Width();
    const pv::PixelRect square =
        pv::Offset({0, 0, n - 1, n - 1}, m_window_bounds.left + m_lens_x, m_window_bounds.top + m_lens_y);
    for (const pv::PixelRect &clip : m_clip_list) {
        const pv::PixelRect r = pv::Intersect(clip, square);
        if (r.Empty())
            continue;
        for (int y = r.top; y <= r.bottom; ++y)
            std::memcpy(m_bits + size_t(y) * size_t(m_bytes_per_row) + size_t(r.left) * 4,
                        m_buffer_map->Row(y - square.top) + size_t(r.left - square.left) * 4, size_t(r.Width()) * 4);
    }
    m_dirty = false;
}

// ---- pictures -----------------------------------------------------------------

void SplashWindow::MakeSplashMap(Rect bounds, bool named)
{
    // The view belongs to the map it is added to, so the old pointer is dropped before the old map
    // is replaced.
    m_splash_view = nullptr;
    m_splash_map = std::make_unique<pv::Bitmap>(bounds);
    if (named) {
        m_splash_view = new BufferView(bounds);
    } else {
        m_splash_view = new pv::View(bounds, "", pv::ResizingMode::FollowAllSides, kViewFlags);
        m_splash_view->SetViewColor(pv::kTransparentColor);
    }
    if (m_splash_map->Lock()) {
        m_splash_map->AddChild(m_splash_view);
        m_splash_map->Unlock();
    }
}

// Black, then the picture scaled onto the whole bounds when it is wider or
// taller than them, else unscaled and centred. False without a picture.
bool SplashWindow::DrawPicture(std::unique_ptr<platform::Bitmap> picture)
{
    if (!picture || !m_splash_map || !m_splash_map->IsValid() || !m_splash_map->Lock())
        return false;
    const Rect bounds = m_splash_map->Bounds();
    m_splash_view->SetHighColor(NBlack);
    m_splash_view->FillRect(bounds);
    m_splash_view->SetHighColor(NWhite);
    const float pictureWidth = float(picture->Width() - 1), pictureHeight = float(picture->Height() - 1);
    const float boundsWidth = bounds.right - bounds.left, boundsHeight = bounds.bottom - bounds.top;
    const Rect whole{0, 0, pictureWidth, pictureHeight};
    // Scaling fills the bounds without keeping the proportions. A smaller picture is placed at
    // whole pixels: 640 x 480 in 800 x 600 gives left = (799 - 639) / 2 = 80 and top = (599 - 479)
    // / 2 = 60.
    if (pictureWidth > boundsWidth || pictureHeight > boundsHeight) {
        m_splash_view->DrawBitmap(picture.get(), whole, bounds);
    } else {
        const float left = float(int(boundsWidth - pictureWidth) / 2);
        const float top = float(int(boundsHeight - pictureHeight) / 2);
        m_splash_view->DrawBitmap(picture.get(), whole, Rect{left, top, left + pictureWidth, top + pictureHeight});
    }
    m_splash_map->Unlock();
    return true;
}

void SplashWindow::ListCustomPictures()
{
    std::vector<std::array<char, kPathSize>> names(kMaxFiles);
    for (auto &name : names)
        name[0] = 0;
    // The arrays lie one after another in the vector, so they can be handed over as the rows of a
    // two-dimensional char array.
    auto *rows = reinterpret_cast<char(*)[kPathSize]>(names.data());
    // The lister's count is held to 0..kMaxFiles, since it sizes the list and bounds the indexing
    // that follows. No lister means no pictures.
    const int count = std::clamp(m_lister ? m_lister(rows, kMaxFiles) : 0, 0, kMaxFiles);
    names.resize(size_t(count));
    // Ends a name that fills its whole row, so reading it as a string cannot run into the next.
    for (auto &name : names)
        name[kPathSize - 1] = 0;
    for (int i = 0; i < count; ++i)
        RTXDebug::Printf("***Splash: %d: '%s'\n", i, names[size_t(i)].data());
    m_file_names = std::move(names);
    m_file_count = count;
}

void SplashWindow::LoadSplashBitmap(int builtIn)
{
    if (builtIn) {
        // If the built-in picture cannot be drawn, the map is made black rather than left with
        // whatever it held.
        if (!DrawPicture(LoadBitmap(platform::MapPath(kSplashPicture).c_str(), 0)) && m_splash_map &&
            m_splash_map->Lock()) {
            m_splash_view->SetHighColor(NBlack);
            m_splash_view->FillRect(m_splash_map->Bounds());
            m_splash_view->SetHighColor(NWhite);
            m_splash_map->Unlock();
        }
        return;
    }
    auto load = [&](int index) {
        std::unique_ptr<platform::Bitmap> picture =
            LoadBitmap(platform::MapPath(m_file_names[size_t(index)].data()).c_str(), 0);
        if (!picture)
            return false;
        RTXDebug::Printf("***Splash: Using image %d: '%s'\n", index, m_file_names[size_t(index)].data());
        return DrawPicture(std::move(picture));
    };
    bool loaded = false;
    // The first call reads the list and tries picture 0; later calls keep that list and go on from
    // the last index.
    if (m_image_index == -1) {
        ListCustomPictures();
        m_image_index = 0;
        if (m_file_count > 0)
            loaded = load(0);
    }
    const int start = m_image_index;
    // With three pictures, successive starts show 0, 1, 2, 0. One that fails to load is skipped
    // within the same call, and coming back to `start` ends the search when none loads. A single
    // picture is not loaded again.
    while (!loaded && m_file_count > 1) {
        m_image_index = (m_image_index + 1) % m_file_count;
        if (m_image_index == start)
            break;
        loaded = load(m_image_index);
    }
}

uint8_t *SplashWindow::LoadRefractBitmap(int *bytesPerRow)
{
    m_refract_map.reset();
    std::unique_ptr<platform::Bitmap> picture = LoadBitmap(platform::MapPath(kRefractPicture).c_str(), 1);
    // Read as 256 x 256 bytes: a deeper or smaller picture counts as none.
    if (!picture || picture->Space() != platform::ColorSpace::CMAP8 || picture->Width() < kRefractSide ||
        picture->Height() < kRefractSide || !picture->Bits()) {
        if (picture)
            RTXDebug::Printf("***Splash: '%s' is not an 8-bit picture of at least %d x %d; no refraction\n",
                             kRefractPicture, kRefractSide, kRefractSide);
        return nullptr;
    }
    m_refract_map = std::move(picture);
    if (bytesPerRow)
        *bytesPerRow = m_refract_map->BytesPerRow();
    // The pointer is into m_refract_map and holds only as long as that bitmap does. The row length
    // goes out separately, as it may exceed the width.
    return m_refract_map->Bits();
}

// ---- read-outs ------------------------------------------------------------------

int SplashWindow::Effect() const
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    return m_effect;
}

void SplashWindow::SetEffect(int effect)
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    // A number out of range is ignored. The lens table is built only in EnableSaver, so a change
    // while the saver runs does not rebuild it.
    if (effect >= 0 && effect < kEffectCount)
        m_effect = effect;
}

void SplashWindow::LensPlace(int *x, int *y, int *maxX, int *maxY) const
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    *x = m_lens_x;
    *y = m_lens_y;
    *maxX = m_max_x;
    *maxY = m_max_y;
}

int SplashWindow::ImageIndex() const
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    // -1 until the custom pictures have first been listed.
    return m_image_index;
}

bool SplashWindow::HasLens() const
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    // False while the saver is off, with the reflection effect, and on a screen too small for a
    // lens.
    return !m_lens.empty();
}

std::vector<uint32_t> SplashWindow::BufferPixels() const
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    if (!m_buffer_map)
        return {};
    const int n = m_buffer_map->Width();
    // Packed without row padding: pixel (x, y) is at y * n + x. The result is empty unless a saver
    // with a lens is running.
    std::vector<uint32_t> pixels(size_t(n) * size_t(n));
    for (int y = 0; y < n; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(n)], m_buffer_map->Row(y), size_t(n) * 4);
    return pixels;
}

std::vector<uint32_t> SplashWindow::SplashPixels(int *width, int *height) const
{
    std::lock_guard<pv::FrameLock> g(*m_locker);
    *width = *height = 0;
    if (!m_splash_map || !m_splash_map->IsValid() || !m_splash_map->Lock())
        return {};
    const platform::Bitmap *picture = m_splash_map->Pixels();
    *width = picture->Width();
    *height = picture->Height();
    std::vector<uint32_t> pixels(size_t(*width) * size_t(*height));
    for (int y = 0; y < *height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(*width)], picture->Row(y), size_t(*width) * 4);
    m_splash_map->Unlock();
    return pixels;
}

}  // namespace views
