#pragma once

// Whether the client starts when the user signs in to the desktop: the per-user side of the
// start-up entry that the package installs. File or registry work, on the UI thread.

#include <memory>
#include <string>

#include "base/error.h"

namespace orvane {

class Autostart {
public:
    Autostart() = default;
    Autostart(const Autostart&) = delete;
    Autostart& operator=(const Autostart&) = delete;
    virtual ~Autostart() = default;

    // True when the client will start at the user's next sign-in to the desktop.
    virtual bool enabled() const = 0;
    virtual Result<void> setEnabled(bool enabled) = 0;
    // True when the administrator's policy keeps it on: it cannot be turned off here.
    virtual bool setByAdministrator() const { return false; }
};

// The platform's. On Linux the XDG autostart entries: the user's
// (~/.config/autostart/example.pellicor.Orvane.desktop) takes the place of the system's (the
// first of $XDG_CONFIG_DIRS, by default /etc/xdg/autostart/); an entry with Hidden=true or
// X-GNOME-Autostart-enabled=false starts nothing. Turning it on removes a user entry that
// shadows a system entry, or, with no system entry that starts it, writes a whole user entry
// that starts `executable` (an absolute path) with --background; turning it off writes the
// Hidden=true entry over a system one, or removes the user's own. On Windows the per-user Run
// entry, which starts `executable` (in its native form, with backslashes) with --background.
std::unique_ptr<Autostart> MakePlatformAutostart(std::string executable);

// `autostart` as the administrator's policy keeps it: set by the administrator, refusing to be
// turned off. KeepOn() turns it on when it is not (the user's earlier "off" undone).
class PolicyAutostart final : public Autostart {
public:
    explicit PolicyAutostart(std::unique_ptr<Autostart> autostart) : m_autostart(std::move(autostart)) {}

    bool enabled() const override { return m_autostart->enabled(); }
    Result<void> setEnabled(bool enabled) override;
    bool setByAdministrator() const override { return true; }
    Result<void> KeepOn();

private:
    std::unique_ptr<Autostart> m_autostart;
};

}  // namespace orvane
