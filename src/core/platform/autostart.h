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

    // True unless the user turned it off.
    virtual bool enabled() const = 0;
    virtual Result<void> setEnabled(bool enabled) = 0;
};

// The platform's: on Linux the per-user override of the XDG autostart entry
// (~/.config/autostart/example.pellicor.Orvane.desktop with Hidden=true); on Windows the per-user
// Run entry, which starts `executable` with --background.
std::unique_ptr<Autostart> MakePlatformAutostart(std::string executable);

}  // namespace orvane
