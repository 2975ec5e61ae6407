/*
 * Fills four status panels from the project, the recording disk, the machine's load and the time
 * of day. The project panel is pushed its values through setters, while the others poll their
 * sources in Animate. The disk panel and the clock compare new text with what is shown and touch
 * the display only on a difference. Disk and monitor values go to rows by index, so the control
 * tables and the Row calls must agree. The clock composes its picture in an offscreen bitmap,
 * rebuilt by each SetFrame, and Draw copies it to the view.
 */
#include "views/InfoPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Region.h"
#include "platform/SystemInfo.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXTime.h"
#include "settings/Options.h"
#include "views/NamedColors.h"

namespace views {

namespace {
constexpr uint32_t kSelfDrawnFlags =
    platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents;
constexpr int kNarrowPanel = 180;
constexpr double kGiB = 1073741824.0;

// Cuts toward zero, so sizes and positions land on whole units and never round up.
int Trunc(double v) { return int(std::trunc(v)); }
float WidthOf(Rect r) { return r.right - r.left; }
float HeightOf(Rect r) { return r.bottom - r.top; }
}  // namespace

// Table order sets the row numbers used below: Row(0) is the time, Row(1) the configuration and
// Row(2) the activity. Reordering entries means changing those calls too.
const ControlType audioDiskStatusControls[3] = {
    {1, "Time Remaining", nullptr, 1.0, 0.55, 1.0, 1},
    {7, "Audio Disk", nullptr, 1.0, 0.45, 1.0, 1},
    {6, "Disk Activity", nullptr, 1.0, 0.45, 1.0, 1},
};

// Rows 0 to 3 are memory, processor load, region count and output rate. The "1.0GB" caption is
// replaced in the view's constructor by the machine's real memory size.
const ControlType systemStatusControls[4] = {
    {6, "RAM", "1.0GB", 1.0, 0.21, 0.7, 1},
    {6, "CPU", nullptr, 1.0, 0.21, 1.0, 1},
    {1, "Reg", nullptr, 0.5, 0.21, 0.5, 1},
    {1, nullptr, "kHz", 0.5, 0.01, 0.3, 1},
};

// ---- the project ----

ProjectInfoView::ProjectInfoView(platform::Bitmap *bitmap, Rect frame, const char *name, bool hasDivider)
    : BitmapView(bitmap, frame, name, platform::view::ResizingMode::FollowLeftTop, kSelfDrawnFlags),
      m_hasDivider(hasDivider), m_titleFont("Bitstream Vera Sans", "Roman", 16),
      m_nameFont("Bitstream Vera Sans", "Roman", 20), m_labelColor(NBlack)
{
    // The bevel view receives the address of m_pStartList, and the list is used a few lines down,
    // so this has to come first.
    m_pStartBevel = new ProjectStartBevelView(nullptr, Bounds(), 3, NBlack, &m_pStartList);
    AddChild(m_pStartBevel);
    if (m_hasDivider) {
        m_pDivider = new DividerView(nullptr, Bounds(), "", 2, NBlack);
        AddChild(m_pDivider);
    }
    m_pStartList->SetViewColor(NBlack);
    // This is item 0, the row ProjectStartTime looks up and changes.
    m_pStartList->AddItem(new NLocatePoint(SampleNumber(0), 0, "START", 0, 0, 1));
}

ProjectInfoView::~ProjectInfoView()
{
    // A derived destructor's body runs before its base's, so the list is emptied before the base
    // class's teardown begins.
    if (m_pStartList)
        m_pStartList->DeleteAll();
}

void ProjectInfoView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    const float h = HeightOf(frame), w = WidthOf(frame);
    // A frame 200 wide and 100 high gives a title size of 22, a name size of 27, a left margin of
    // 10, and baselines at 33 and 67.
    m_titleFont.SetSize(float(Trunc(h * 0.22)));
    const int nameSize = Trunc(h * 0.27);
    // Small names switch to bold: a height of 55 gives size 14 and "Bold", 56 gives 15 and
    // "Roman".
    m_nameFont.SetSize(float(nameSize));
    (void)m_nameFont.SetFamilyAndStyle("Bitstream Vera Sans", nameSize < 15 ? "Bold" : "Roman");
    const float m = float(Trunc(w * 0.05));
    m_titleOrigin = {m, float(Trunc(nameSize * 1.25))};
    m_nameOrigin = {m, float(Trunc(nameSize * 2.5))};
    const Rect b = Bounds();
    // From a width of 180 up, rows are 14 high with a bevel of 3, so the START strip takes 20
    // units at the bottom; narrower panels get 10, 2 and 14.
    const int rowHeight = w < kNarrowPanel ? 10 : 14;
    const int bevelWidth = Trunc(rowHeight * 0.25);
    m_pStartBevel->SetBevelFrame({b.left, b.bottom - float(rowHeight + 2 * bevelWidth), b.right - 14, b.bottom},
                                 bevelWidth, nullptr);
    if (m_pDivider)
        m_pDivider->SetBevelFrame(b, Trunc(rowHeight * 0.15), nullptr);
}

void ProjectInfoView::Draw(Rect update)
{
    BitmapView::Draw(update);
    SetHighColor(m_labelColor);
    SetLowColor(MedGrey);
    SetFont(m_titleFont);
    DrawString(m_title, m_titleOrigin);
    SetFont(m_nameFont);
    DrawString(m_name, m_nameOrigin);
}

void ProjectInfoView::ProjectName(int number, const char *name)
{
    char title[32];
    // The number is padded to at least three digits: 7 gives "Project 007", while 1234 keeps all
    // four.
    std::snprintf(title, sizeof title, "Project %03d", number);
    m_title = title;
    m_projectNumber = number;
    m_name = name ? name : "";
    Invalidate();
}

int ProjectInfoView::ProjectNameNumber(char *out, size_t size) const
{
    // A null `out` or a zero size skips the copy and still answers the number. A short buffer gets
    // a cut, terminated name.
    if (out && size > 0)
        std::snprintf(out, size, "%s", m_name.c_str());
    return m_projectNumber;
}

void ProjectInfoView::ProjectStartTime(int, SampleNumber start)
{
    if (auto *row = static_cast<NLocatePoint *>(m_pStartList->ItemAt(0))) {
        // The row is given the unbiased position, and only that row is invalidated, not the whole
        // panel.
        row->SongOffset(start.Unbias());
        m_pStartList->InvalidateItem(0);
    }
}

// ---- the audio disk ----

AudioDiskStatusView::AudioDiskStatusView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : LabelStatusControlsView(bitmap, frame, name, 3, audioDiskStatusControls, true, false)
{}

void AudioDiskStatusView::Animate(int phase)
{
    UpdateDiskConfig(phase);
    UpdateDiskMinutes(phase);
    // The global is read once into a local, so the null test and the call use the same pointer.
    RI8 *ri8 = theRI8;
    Row(2)->Level(ri8 ? ri8->DiskTach() / 100.0 : 0.0);
}

void AudioDiskStatusView::UpdateDiskConfig(int phase)
{
    char text[Controller::kDiskConfigTextSize] = {};
    RI8 *ri8 = theRI8;
    Controller *controller = theController;
    // With no mounted disk the fill drops to zero and the text flashes. The other cases leave
    // diskPercent alone unless the controller is asked, so the bar holds its last fill while
    // "Stress" is showing.
    if (!ri8 || ri8->MountedFlag() == 0) {
        diskPercent = 0;
        std::snprintf(text, sizeof text, "%s", phase == 1 ? "Not Mounted" : "");
    } else if (MORVA_stressFlag && phase == 1) {
        std::snprintf(text, sizeof text, "Stress");
    } else if (controller) {
        char info[Controller::kDiskConfigTextSize] = {};
        int percent = 0;
        (void)controller->DiskConfigInfo(info, &percent, 0);
        diskPercent = percent;
        // Sixteen characters and the terminator exactly fill configString.
        std::snprintf(configString, sizeof configString, "%.16s", info);
        std::snprintf(text, sizeof text, "%s", configString);
    }
    LabelStatusControl *row = Row(1);
    const double level = diskPercent / 100.0;
    // Level and text are set only when they differ from what the row holds, so a steady disk
    // causes no updates.
    if (row->Level() != level)
        row->Level(level);
    if (std::strcmp(row->Text(), text) != 0)
        row->Text(text);
}

void AudioDiskStatusView::UpdateDiskMinutes(int phase)
{
    char text[Controller::kDiskConfigTextSize] = {};
    bool armed = false;
    if (Controller *controller = theController)
        armed = controller->FormatRecordTime(0, controller->ArmMask(), text, nullptr);
    rgb_color colour = NYellow;
    // While armed, the time is red and blanked in phase 0, which makes it flash. Without a
    // controller, the text is empty and the colour yellow.
    if (armed) {
        colour = NRed;
        if (phase == 0)
            text[0] = '\0';
    }
    LabelStatusControl *row = Row(0);
    if (std::strcmp(row->Text(), text) != 0) {
        row->Color(colour);
        row->Text(text);
    } else {
        // Arming can change the colour while the text stays the same, so the colour is checked by
        // itself here. Alpha is not compared.
        const rgb_color now = row->Color();
        if (now.red != colour.red || now.green != colour.green || now.blue != colour.blue)
            row->Color(colour);
    }
}

// ---- the performance monitor ----

SystemStatusView::SystemStatusView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : LabelStatusControlsView(bitmap, frame, name, 4, systemStatusControls, false, false)
{
    char caption[32];
    std::snprintf(caption, sizeof caption, "%2.1fGB", double(RTXMemory::MaximumMemory()) / kGiB);
    Row(0)->RearLabel(caption);
}

void SystemStatusView::UpdateCPULoad()
{
    UpdateCPULoad(platform::SystemInfo::ProcessorActiveTimes(), platform::SystemInfo::SystemTime());
}

void SystemStatusView::UpdateCPULoad(const std::vector<int64_t> &active, int64_t now)
{
    const size_t count = active.size();
    // An empty sample keeps the previous loads and baselines, and avoids dividing by a zero count
    // below.
    if (count == 0)
        return;
    // Processors added here start from a baseline of 0, so their first load is measured against
    // their whole active time and held to 1 by the clamp.
    if (m_cpuLoad.size() != count) {
        m_cpuLoad.resize(count, 0.0);
        m_lastActive.resize(count, 0);
    }
    const double elapsed = double(now - m_lastTime);
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        // Load is active time gained over time passed: 250000 more in 1000000 is 0.25. If the
        // clock has not advanced the load is 0, yet the baselines still move on.
        double load = elapsed > 0 ? double(active[i] - m_lastActive[i]) / elapsed : 0.0;
        m_lastActive[i] = active[i];
        load = std::clamp(load, 0.0, 1.0);
        m_cpuLoad[i] = load;
        sum += load;
    }
    m_averageLoad = sum / double(count);
    m_lastTime = now;
}

void SystemStatusView::Animate()
{
    // Sampled first, so that the processor row shows this tick's average.
    UpdateCPULoad();
    Row(1)->Level(m_averageLoad);
    const double total = double(RTXMemory::MaximumMemory());
    const double used = total - double(RTXMemory::AvailableMemory());
    // With 8 units in total and 6 available the level is 0.25; a total of 0 shows an empty bar
    // instead of dividing by it.
    Row(0)->Level(total > 0 ? std::clamp(used / total, 0.0, 1.0) : 0.0);
    char text[32];
    std::snprintf(text, sizeof text, "%d", Region::GlobalCount());
    Row(2)->Text(text);
    RI8 *ri8 = theRI8;
    // Hz become kHz with one decimal: 48000 shows as "48.0", and a missing engine as "0.0".
    std::snprintf(text, sizeof text, "%2.1f", ri8 ? double(ri8->OutputSpeed()) / 1000.0 : 0.0);
    Row(3)->Text(text);
}

// ---- the clock ----

DigitalClockView::DigitalClockView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : BitmapView(bitmap, frame, name, platform::view::ResizingMode::FollowLeftTop, kSelfDrawnFlags),
      m_dateFont("Bitstream Vera Sans", "Roman", 13.5f), m_timeFont("Bitstream Vera Sans", "Roman", 20),
      m_labelColor(NBlack)
{
    SetHighColor(m_labelColor);
    SetLowColor(MedGrey);
    // Gives Draw a bitmap to use even before the first SetFrame.
    MakeOffscreen();
}

DigitalClockView::~DigitalClockView() = default;

void DigitalClockView::MakeOffscreen()
{
    // The old bitmap owns the view, so the pointer is dropped before the reset frees both. If the
    // new bitmap is invalid both members stay null and Draw copies nothing.
    m_pOffscreenView = nullptr;
    m_pOffscreen.reset();
    const Rect b = Bounds();
    const Rect area{0, 0, b.right - b.left, b.bottom - b.top};
    auto bitmap = std::make_unique<platform::view::Bitmap>(area);
    if (!bitmap->IsValid())
        return;
    std::unique_ptr<platform::Bitmap> background = GetBackgroundBitmap(b);
    // release() passes the raw background on, so nothing in this method frees it. It may be null,
    // a case Draw handles with a plain fill.
    auto *view = new BitmapView(background.release(), area, "", platform::view::ResizingMode::FollowLeftTop,
                                platform::view::kWillDraw);
    // A bitmap's view tree may be changed only while the bitmap is locked.
    bitmap->Lock();
    bitmap->AddChild(view);
    bitmap->Unlock();
    m_pOffscreenView = view;
    m_pOffscreen = std::move(bitmap);
}

void DigitalClockView::Animate()
{
    char date[40] = {};
    char time[40] = {};
    // With the clock off both strings stay empty, so the comparison below also clears a time still
    // showing.
    if (m_clockMode > 0) {
        tm now{};
        RTXTime::GetCurrentTime(&now);
        std::strftime(date, 39, "%a. %b %d, %Y", &now);
        std::strftime(time, 39, m_clockMode == 1 ? "%H:%M:%S" : "%I:%M:%S %p", &now);
    }
    if (std::strcmp(date, m_date) != 0 || std::strcmp(time, m_time) != 0) {
        // These copies take the members' full size, so the local arrays must stay at least as
        // long.
        std::memcpy(m_date, date, sizeof m_date);
        std::memcpy(m_time, time, sizeof m_time);
        Invalidate();
    }
}

void DigitalClockView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    const float h = HeightOf(frame);
    // A height of 60 gives sizes 18 and 25 with a gap of 6, putting the baselines at 24 and 55.
    const int dateSize = Trunc(h * 0.3), timeSize = Trunc(h * 0.42);
    m_dateFont.SetSize(float(dateSize));
    m_timeFont.SetSize(float(timeSize));
    (void)m_timeFont.SetFamilyAndStyle("Bitstream Vera Sans", timeSize < 20 ? "Bold" : "Roman");
    const int m = Trunc(h * 0.1);
    m_datePoint = {1, float(dateSize + m)};
    m_timePoint = {1, m_datePoint.y + float(timeSize + m)};
    // Has to follow the base SetFrame, since the bitmap's size and background are taken from the
    // new bounds.
    MakeOffscreen();
}

void DigitalClockView::Draw(Rect update)
{
    // Clears the text here too, so a redraw after switching the clock off shows none without
    // waiting for a tick.
    if (m_clockMode == 0) {
        m_date[0] = '\0';
        m_time[0] = '\0';
    }
    if (m_pOffscreen && m_pOffscreen->Lock()) {
        BitmapView *v = m_pOffscreenView;
        const Rect b = v->Bounds();
        v->SetHighColor(m_labelColor);
        v->SetLowColor(MedGrey);
        // The whole area is repainted each time; otherwise new digits would be drawn over the old
        // ones.
        if (const platform::Bitmap *background = v->GetBitmap())
            v->DrawBitmap(background, b, b);
        else {
            v->SetHighColor(MedGrey);
            v->FillRect(b);
            // The fill needed grey as the high colour, and the strings are drawn in that same
            // colour slot, so it is put back.
            v->SetHighColor(m_labelColor);
        }
        v->SetFont(m_dateFont);
        // Centred using the font just set, so SetFont must come before StringWidth. A width of 120
        // and text 80 wide start at 1 + 60 - 40 = 21.
        m_datePoint.x = float(Trunc(1 + WidthOf(b) / 2 - v->StringWidth(m_date) / 2));
        v->DrawString(m_date, m_datePoint);
        v->SetFont(m_timeFont);
        m_timePoint.x = float(Trunc(1 + WidthOf(b) / 2 - v->StringWidth(m_time) / 2));
        v->DrawString(m_time, m_timePoint);
        m_pOffscreen->Unlock();
    }
    // If the lock failed, this copies whatever the bitmap held from the last successful pass.
    if (m_pOffscreen)
        DrawBitmap(m_pOffscreen.get(), update, update);
}

}  // namespace views
