#!/usr/bin/env bash
# Signs Windows files (.exe, .msi) in place with Authenticode, SHA-256, described as "Orvane".
# Usage: scripts/sign-windows.sh FILE...
#   ORVANE_SIGN_PFX            the code-signing certificate with its key (.pfx); unset: files stay unsigned
#   ORVANE_SIGN_PASSWORD_FILE  a file holding the .pfx's password (osslsigncode reads it; it never
#                              appears on a command line)
#   ORVANE_SIGN_TIMESTAMP_URL  optional RFC 3161 time-stamp server; without it there is no time stamp
set -euo pipefail

if [ -z "${ORVANE_SIGN_PFX:-}" ]; then
  echo "windows signing: no certificate (ORVANE_SIGN_PFX unset); left unsigned"
  exit 0
fi

fail() {
  echo "windows signing: $*" >&2
  exit 1
}

readable() {
  [ -f "$1" ] && [ -r "$1" ]
}

readable "$ORVANE_SIGN_PFX" || fail "cannot read the certificate $ORVANE_SIGN_PFX"
password=${ORVANE_SIGN_PASSWORD_FILE:-}
[ -n "$password" ] || fail "ORVANE_SIGN_PASSWORD_FILE unset (a file holding the certificate's password)"
readable "$password" || fail "cannot read the password file $password"

options=(-pkcs12 "$ORVANE_SIGN_PFX" -readpass "$password" -h sha256 -n Orvane)
if [ -n "${ORVANE_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$ORVANE_SIGN_TIMESTAMP_URL")
fi

signed=""
trap 'rm -f "$signed"' EXIT
for file in "$@"; do
  { readable "$file" && [ -w "$file" ]; } || fail "cannot sign $file: no such writable file"
  # osslsigncode writes a new file; it goes next to the original and then replaces it, so a failed
  # signing leaves the original as it was.
  signed="$file.signing"
  rm -f "$signed"
  if ! output=$(osslsigncode sign "${options[@]}" -in "$file" -out "$signed" 2>&1); then
    reason=$(grep -v -e '^Failed$' -e '^Connecting to ' <<<"$output" | grep -m 1 . || true)
    fail "cannot sign $file: ${reason:-osslsigncode failed}"
  fi
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  signed=""
  echo "windows signing: signed $file"
done
