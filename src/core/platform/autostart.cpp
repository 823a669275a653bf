/*
 * Wraps another Autostart so that it can be turned on but not off; KeepOn writes only when it is
 * off.
 */
#include "platform/autostart.h"

namespace orvane {

Result<void> PolicyAutostart::setEnabled(bool enabled) {
    if (!enabled) return Fail(ErrorKind::Invalid, "the start at sign-in is set by your administrator");
    return m_autostart->setEnabled(true);
}

Result<void> PolicyAutostart::KeepOn() {
    if (m_autostart->enabled()) return {};
    return m_autostart->setEnabled(true);
}

}  // namespace orvane
