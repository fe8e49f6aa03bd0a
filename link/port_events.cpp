#include "link/port_events.h"

#include <libudev.h>

#include <string_view>

namespace zel {

namespace {

// A missing property of a udev device reads as an empty text.
std::string_view text(const char* value)
{
    return value != nullptr ? value : "";
}

class UdevTtySource final : public PortEventSource {
public:
    UdevTtySource(udev* context, udev_monitor* monitor)
        : context_(context)
        , monitor_(monitor)
    {
    }
    ~UdevTtySource() override
    {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }
    UdevTtySource(const UdevTtySource&) = delete;
    UdevTtySource& operator=(const UdevTtySource&) = delete;

    int descriptor() const override { return udev_monitor_get_fd(monitor_); }

    std::optional<PortChangeEvent> receive() override
    {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (device == nullptr)
            return std::nullopt;
        const PortChangeEvent event
            = portChangeFromUdev(text(udev_device_get_action(device)), text(udev_device_get_subsystem(device)));
        udev_device_unref(device);
        return event;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
};

} // namespace

std::unique_ptr<PortEventSource> openUdevTtySource()
{
    udev* context = udev_new();
    if (context == nullptr)
        return nullptr;
    // "udev": the events after the device manager has set the device node up,
    // so a port that is announced can be opened.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr) {
        udev_unref(context);
        return nullptr;
    }
    auto source = std::make_unique<UdevTtySource>(context, monitor);
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0)
        return nullptr;
    return source;
}

} // namespace zel
