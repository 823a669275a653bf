// The alarm through Windows' own PlaySound, looping the tone from memory.

#include <windows.h>
// After windows.h:
#include <mmsystem.h>

#include <QFile>

#include "base/log.h"
#include "takeover/alarm_sound.h"

namespace orvane::ui {
namespace {

class WindowsAlarmSound final : public AlarmSound {
public:
    WindowsAlarmSound() {
        QFile tone(AlarmTonePath());
        if (tone.open(QIODevice::ReadOnly)) m_tone = tone.readAll();
        if (m_tone.isEmpty()) log::Print("The alarm tone could not be loaded: the alarm is silent");
    }
    ~WindowsAlarmSound() override { stop(); }

    void start() override {
        if (m_tone.isEmpty() || m_playing) return;
        if (waveOutGetNumDevs() == 0) {
            // Said once until a device turns up again, not at every alert.
            if (!m_reportedSilent) log::Print("No audio device: the alarm is silent");
            m_reportedSilent = true;
            return;
        }
        m_reportedSilent = false;
        m_playing = PlaySoundW(reinterpret_cast<LPCWSTR>(m_tone.constData()), nullptr,
                               SND_MEMORY | SND_ASYNC | SND_LOOP | SND_NODEFAULT) != FALSE;
        if (!m_playing) log::Print("The alarm tone could not be played: the alarm is silent");
    }

    void stop() override {
        if (!m_playing) return;
        PlaySoundW(nullptr, nullptr, 0);
        m_playing = false;
    }

private:
    QByteArray m_tone;  // PlaySound reads it while it plays
    bool m_playing = false;
    bool m_reportedSilent = false;
};

}  // namespace

std::unique_ptr<AlarmSound> NewAlarmSound() {
    return std::make_unique<WindowsAlarmSound>();
}

}  // namespace orvane::ui
