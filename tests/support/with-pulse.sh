#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose one output is a null sink, "rec": what
# plays on it can be recorded from its monitor, named in ORVANE_TEST_MONITOR. The server lives in a
# throwaway HOME and runtime folder and ends with the command.
set -euo pipefail
home=$(mktemp -d)
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run"
export XDG_CONFIG_HOME="$home/config"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
unset PULSE_SERVER PULSE_SINK

server=""
silence=""
cleanup() {
  [ -n "$silence" ] && kill "$silence" 2>/dev/null
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$home"
}
trap cleanup EXIT

pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:"$home/pulse.log" \
  --load="module-null-sink sink_name=rec" --load="module-native-protocol-unix"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
if ! pactl set-default-sink rec; then
  echo "with-pulse: the sound server did not start" >&2
  cat "$home/pulse.log" >&2 || true
  exit 1
fi
# A stream of zeros keeps the sink running, so that its monitor records silence as zero samples
# rather than delivering nothing.
pacat --raw --format=s16le --rate=44100 --channels=1 --latency-msec=50 </dev/zero &
silence=$!
export ORVANE_TEST_MONITOR=rec.monitor
set +e
"$@"
status=$?
set -e
exit $status
