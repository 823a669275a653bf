#include "takeover/alarm_sound.h"

// The tone lives in a static library, whose resource initialiser the linker may drop.
static void initSoundResources() {
    Q_INIT_RESOURCE(sounds);
}

namespace orvane::ui {

QString AlarmTonePath() {
    static const bool initialised = (initSoundResources(), true);
    (void)initialised;
    return QStringLiteral(":/sounds/alarm.wav");
}

}  // namespace orvane::ui
