#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (ASan + UBSan) and runs each for a while.
# Usage: fuzz.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]  (BUILD_DIR: a folder inside a CMake build folder)
# A finding stops the run with a non-zero status and leaves the crashing input in BUILD_DIR/findings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
out=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(login_reply alert_list create_alert_reply session_file alert_time json_sanitize session_token unacknowledged_file)
mkdir -p "$out/obj" "$out/findings"

cxx=clang++-16
# libstdc++ 12 offers std::expected only when it believes concepts are complete.
# BUILD_DIR lies in a CMake build folder, whose generated/ holds base/version.h.
generated=$(cd "$out/.." && pwd)/generated
flags=(-std=c++2b -O1 -g -D__cpp_concepts=202002L -Wno-macro-redefined -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I"$src/src/core" -I"$generated" -DSPDLOG_FMT_EXTERNAL -DSPDLOG_COMPILED_LIB)
core=(base/base64 base/clock base/display_text base/json_read base/log base/secret_bytes base/time_util base/translate base/utf8 net/http
      net/transport net/transport_curl net/url net/url_curl platform/platform_posix portal/api portal/config
      portal/create_alert session/sessions monitoring/unacknowledged)
objs=()
for f in "${core[@]}"; do
  obj="$out/obj/$(basename "$f").o"
  if [ ! -f "$obj" ] || [ "$src/src/core/$f.cpp" -nt "$obj" ]; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src/src/core/$f.cpp" -o "$obj"
  fi
  objs+=("$obj")
done
libs=(-lcurl -lspdlog -lfmt -lsodium -pthread)

for t in "${targets[@]}"; do
  bin="$out/fuzz_$t"
  if [ ! -f "$bin" ] || [ "$here/fuzz_$t.cpp" -nt "$bin" ] || [ -n "$(find "$out/obj" -newer "$bin" -name '*.o')" ]; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/fuzz_$t.cpp" "${objs[@]}" "${libs[@]}" -o "$bin"
  fi
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  cp -n "$here/corpus/$t/"* "$corpus/" 2>/dev/null || true
  echo "fuzz_$t: ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/findings/$t-" "$corpus" 2>&1 | grep -E "^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|Done|BINGO|crash-" || true
  if ls "$out/findings/$t-"* >/dev/null 2>&1; then
    echo "fuzz_$t: finding(s) in $out/findings" >&2
    exit 1
  fi
done
