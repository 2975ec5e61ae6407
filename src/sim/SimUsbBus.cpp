/*
 * Keeps a list of plugged devices and passes changes to one watcher. Start replays the list to a
 * new watcher, Plug and Unplug report single changes, and Clear empties the list without a report.
 * The mutex guards list and watcher, but calls to the watcher and the device table are made
 * outside it.
 */
#include "sim/SimUsbBus.h"

#include <algorithm>

#include "sim/DeviceTable.h"

namespace sim {

SimUsbBus &SimUsbBus::Instance()
{
    // Never deleted, so the pointer given to the platform stays valid until the process ends.
    static SimUsbBus *bus = [] {
        auto *b = new SimUsbBus;
        platform::InstallUsbRoster(b);
        return b;
    }();
    return *bus;
}

void SimUsbBus::Start(platform::UsbWatcher *w)
{
    std::vector<Entry> present;
    {
        std::lock_guard<std::mutex> g(mutex);
        watcher = w;
        // Copied under the lock that sets the watcher: a device plugged meanwhile is either in
        // this copy or reported by Plug, not both.
        present = entries;
    }
    if (w)
        for (auto &e : present)
            w->DeviceAdded(e.device);
}

void SimUsbBus::Stop()
{
    std::lock_guard<std::mutex> g(mutex);
    watcher = nullptr;
}

void SimUsbBus::Plug(const platform::UsbDevice &device, const DiskConfig *disk, int slot)
{
    Entry e{device, ""};
    if (disk && slot >= 0) {
        auto d = std::make_shared<DiskImageDevice>(*disk);
        // If the image does not open, the device is still plugged, with an empty rawPath that
        // Unplug and Clear skip.
        if (d->OpenImage()) {
            e.rawPath = DiskImageDevice::RawPath(6, slot);
            DeviceTable::Instance().Register(e.rawPath, d);
        }
    }
    platform::UsbWatcher *w;
    {
        std::lock_guard<std::mutex> g(mutex);
        entries.push_back(e);
        w = watcher;
    }
    if (w)
        w->DeviceAdded(device);
}

void SimUsbBus::Unplug(const std::string &location)
{
    Entry gone;
    platform::UsbWatcher *w;
    {
        std::lock_guard<std::mutex> g(mutex);
        auto it =
            std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.device.location == location; });
        if (it == entries.end())
            return;
        gone = *it;
        entries.erase(it);
        w = watcher;
    }
    if (w)
        w->DeviceRemoved(gone.device);
    if (!gone.rawPath.empty())
        DeviceTable::Instance().Unregister(gone.rawPath);
}

void SimUsbBus::Clear()
{
    std::vector<Entry> all;
    {
        std::lock_guard<std::mutex> g(mutex);
        all.swap(entries);
    }
    for (auto &e : all)
        if (!e.rawPath.empty())
            DeviceTable::Instance().Unregister(e.rawPath);
}

}  // namespace sim
