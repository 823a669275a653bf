#pragma once

// AlarmSound: the alarm tone of a critical alert, played in a loop until stopped, and the
// platform's implementation of it. UI thread only.

#include <memory>

#include <QString>

namespace orvane::ui {

// The alarm of the critical-alert takeover. start() plays the tone in a loop until stop(); both
// may be called any number of times. Without a way to play sound it stays silent, says so in the
// log, and the takeover carries on.
class AlarmSound {
public:
    AlarmSound() = default;
    AlarmSound(const AlarmSound&) = delete;
    AlarmSound& operator=(const AlarmSound&) = delete;
    virtual ~AlarmSound() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
};

// The resource path of the tone compiled into the program, a 16-bit PCM WAV (":/sounds/alarm.wav";
// made by sounds/make-alarm-tone.sh).
QString AlarmTonePath();

// The build's implementation (chosen by CMake: Qt Multimedia on Linux).
std::unique_ptr<AlarmSound> NewAlarmSound();

}  // namespace orvane::ui
