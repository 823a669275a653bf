// The alarm through Qt Multimedia's QSoundEffect, which plays the tone from memory with little
// delay and loops it without gaps.

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "base/log.h"
#include "takeover/alarm_sound.h"

namespace orvane::ui {
namespace {

class QtAlarmSound final : public AlarmSound {
public:
    QtAlarmSound() {
        // Loaded now, so that the first alarm starts at once.
        m_effect.setSource(QUrl(QStringLiteral("qrc") + AlarmTonePath()));
        m_effect.setLoopCount(QSoundEffect::Infinite);
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this] {
            if (m_effect.status() != QSoundEffect::Error || m_reportedError) return;
            m_reportedError = true;
            log::Print("The alarm tone could not be loaded: the alarm is silent");
        });
    }

    void start() override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            // Said once until a device turns up again, not at every alert.
            if (!m_reportedSilent) log::Print("No audio device: the alarm is silent");
            m_reportedSilent = true;
            return;
        }
        m_reportedSilent = false;
        if (m_effect.audioDevice() != device) m_effect.setAudioDevice(device);
        if (!m_effect.isPlaying()) m_effect.play();
    }

    void stop() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
    bool m_reportedSilent = false;
    bool m_reportedError = false;
};

}  // namespace

std::unique_ptr<AlarmSound> NewAlarmSound() {
    return std::make_unique<QtAlarmSound>();
}

}  // namespace orvane::ui
