#pragma once

// When a key was pressed, as its event tells: a key typed as the takeover appears must not press
// its button, however late its event is handled. UI thread.

#include <cstdint>

#include "base/clock.h"

namespace orvane::ui {

// The moment the key of an event stamped STAMP (QInputEvent::timestamp()) and handled at HANDLED
// was pressed. The stamp is the time the windowing system saw the key, in milliseconds on its own
// clock; an X server's wraps at 32 bits. X servers and Wayland compositors on Linux read the
// system's monotonic clock, which is steady_clock's: where STAMPS_ON_STEADY_CLOCK says so, the stamp
// gives the moment, to the millisecond below. Otherwise, and for a stamp that cannot be a moment of
// that clock (later than the handling, or older than any event waits to be handled: an X server
// on another machine), and for a stamp of 0 (an event the program made itself), it is HANDLED.
SteadyTime KeyPressedAt(std::uint64_t stamp, SteadyTime handled, bool stampsOnSteadyClock);

// Whether this platform's key events are stamped from steady_clock's clock (see KeyPressedAt):
// X11 and Wayland on Linux. On Windows Qt stamps a key when it reads the message, which says no
// more than its handling.
bool KeyStampsOnSteadyClock();

}  // namespace orvane::ui
