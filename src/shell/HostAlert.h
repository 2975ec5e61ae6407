// An information alert on the host's display: a title, a text and one
// button, shown without waiting for the user (the alert runs on a thread of
// its own). Without a display the alert is only logged. Tests install a
// presenter of their own to see what would be shown.
#pragma once

#include <string>

struct HostAlert {
    std::string title;
    std::string text;
    std::string button = "OK";
};

class HostAlertPresenter {
public:
    virtual ~HostAlertPresenter() = default;
    virtual void Show(const HostAlert &alert) = 0;
};

// Shows the alert through the installed presenter.
void M_ShowHostAlert(const HostAlert &alert);
// Installs a presenter (not owned); null restores the display's own.
void M_SetHostAlertPresenter(HostAlertPresenter *presenter);
