// Four small panels of the main page about the recorder's state outside
// the transport: the current project (number, name and its START row), the
// audio disk (remaining record time, configuration and fill, activity), the
// performance monitor (memory, processors, live regions, output rate) and
// the clock (date and time of day). The monitor and the clock share one
// place on the page; the page shows one of the two.
//
// The page pushes the project into ProjectInfoView and ticks the others:
// the disk panel and the clock on every tick, the monitor on three of four.
//
// Threads: every operation runs with the main window's lock held.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/SampleNumber.h"
#include "platform/view/Bitmap.h"
#include "views/BitmapView.h"
#include "views/CounterViews.h"
#include "views/StatusControls.h"

namespace views {

extern const ControlType audioDiskStatusControls[3];
extern const ControlType systemStatusControls[4];

class ProjectInfoView : public BitmapView {
public:
    ProjectInfoView(platform::Bitmap *bitmap, Rect frame, const char *name, bool hasDivider);
    ~ProjectInfoView() override;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;

    // "Project %03d" over the name.
    void ProjectName(int number, const char *name);
    // Copies the name into `out` (at least the name's length and a
    // terminator) and answers the number.
    int ProjectNameNumber(char *out, size_t size) const;
    // The START row moves to `start` (biased); `mode` is not used.
    void ProjectStartTime(int mode, SampleNumber start);
    void LabelColor(rgb_color colour) { m_labelColor = colour; }

    const std::string &Title() const { return m_title; }
    const std::string &NameText() const { return m_name; }
    ProjectStartListView *StartList() const { return m_pStartList; }
    ProjectStartBevelView *StartBevel() const { return m_pStartBevel; }

private:
    bool m_hasDivider;
    Font m_titleFont;
    Font m_nameFont;
    std::string m_title = "Project ";
    std::string m_name;
    Point m_titleOrigin{8, 25};
    Point m_nameOrigin{7, 50};
    rgb_color m_labelColor;
    DividerView *m_pDivider = nullptr;
    ProjectStartBevelView *m_pStartBevel = nullptr;
    ProjectStartListView *m_pStartList = nullptr;
    int m_projectNumber = 0;
};

class AudioDiskStatusView : public LabelStatusControlsView {
public:
    AudioDiskStatusView(platform::Bitmap *bitmap, Rect frame, const char *name);
    // `phase` is the slow flash phase (1 in the lit half).
    void Animate(int phase);
    void UpdateDiskConfig(int phase);
    void UpdateDiskMinutes(int phase);

private:
    int diskPercent = 0;
    char configString[17] = {};
};

class SystemStatusView : public LabelStatusControlsView {
public:
    SystemStatusView(platform::Bitmap *bitmap, Rect frame, const char *name);
    void Animate() override;
    // Samples the machine's processors now.
    void UpdateCPULoad();
    // One sample given: each processor's active time and the time now, in
    // microseconds. The panel follows the processor count it is given.
    void UpdateCPULoad(const std::vector<int64_t> &active, int64_t now);

    double AverageLoad() const { return m_averageLoad; }
    const std::vector<double> &Loads() const { return m_cpuLoad; }

private:
    // Sized to the machine's processors (and resized when a sample brings
    // another count), so that no processor writes past them.
    std::vector<double> m_cpuLoad;
    double m_averageLoad = 0;
    std::vector<int64_t> m_lastActive;
    int64_t m_lastTime = 0;
};

class DigitalClockView : public BitmapView {
public:
    DigitalClockView(platform::Bitmap *bitmap, Rect frame, const char *name);
    ~DigitalClockView() override;

    // 0 no clock, 1 24-hour, any other positive value 12-hour.
    void ClockMode(int mode) { m_clockMode = mode; }
    int ClockMode() const { return m_clockMode; }
    void LabelColor(rgb_color colour) { m_labelColor = colour; }
    void Animate();
    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;

    const char *DateText() const { return m_date; }
    const char *TimeText() const { return m_time; }

private:
    Font m_dateFont;
    Font m_timeFont;
    char m_date[40] = {};
    char m_time[40] = {};
    Point m_datePoint{1, 18};
    Point m_timePoint{1, 42};
    rgb_color m_labelColor;
    int m_clockMode = 0;
    std::unique_ptr<platform::view::Bitmap> m_pOffscreen;
    BitmapView *m_pOffscreenView = nullptr;  // owned by m_pOffscreen

    void MakeOffscreen();
};

}  // namespace views
