#!/usr/bin/env bash
# Makes alarm.wav, the alarm tone of the critical-alert takeover: a rising square-wave whoop from
# 650 to 1300 Hz (0.45 s, short fades against clicks) followed by 0.15 s of silence, played in a
# loop. 16-bit signed PCM, mono, 44.1 kHz; -D (no dither) makes the file the same on every run.
set -euo pipefail
cd "$(dirname "$0")"
sox -D -n -r 44100 -c 1 -b 16 -e signed-integer alarm.wav synth 0.45 square 650:1300 gain -9 fade 0.005 0.45 0.02 pad 0 0.15
