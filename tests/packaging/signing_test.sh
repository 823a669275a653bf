#!/usr/bin/env bash
# Signs a tiny MinGW-built program and DLL (and, with wixl, the MSI made around it) with scripts/sign-windows.sh and a
# throw-away code-signing certificate, and checks the signature, the failures and the unsigned case.
# Usage: signing_test.sh SOURCE_DIR   (exits 77, skipped, without the MinGW C compiler or osslsigncode)
set -euo pipefail
sign=$1/scripts/sign-windows.sh

cc=$(command -v x86_64-w64-mingw32-gcc-posix || command -v x86_64-w64-mingw32-gcc || true)
if [ -z "$cc" ] || ! command -v osslsigncode >/dev/null; then
  echo "skipped: needs x86_64-w64-mingw32-gcc and osslsigncode"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset ORVANE_SIGN_PFX ORVANE_SIGN_PASSWORD_FILE ORVANE_SIGN_TIMESTAMP_URL

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

printf 'int main(void) { return 0; }\n' >tiny.c
"$cc" -o tiny.exe tiny.c
# A DLL, as the toolkit's and the compiler's runtime that the installers carry.
printf 'int tiny(void) { return 0; }\n' >tiny-dll.c
"$cc" -shared -o tiny.dll tiny-dll.c

openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Orvane test" \
  -addext extendedKeyUsage=codeSigning -keyout key.pem -out cert.pem 2>/dev/null
echo "correct horse" >password
echo "wrong horse" >wrong-password
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx -passout file:password

# Signs FILE with the certificate and checks osslsigncode accepts a SHA-256 signature by it.
signed_ok() {
  ORVANE_SIGN_PFX=cert.pfx ORVANE_SIGN_PASSWORD_FILE=password bash "$sign" "$1"
  report=$(osslsigncode verify -CAfile cert.pem -in "$1" 2>&1) || fail "$1: verify failed: $report"
  grep -qx 'Signature verification: ok' <<<"$report" || fail "$1: signature not verified: $report"
  grep -qE '^Message digest algorithm *: SHA256$' <<<"$report" || fail "$1: digest is not SHA-256: $report"
  grep -q 'Text description: Orvane' <<<"$report" || fail "$1: no description: $report"
  echo "ok: $1 signed with SHA-256 and verified"
}

# Runs the signing script with the given environment and checks it fails in one line on stderr,
# leaving tiny.exe as it was.
fails_unchanged() {
  local what=$1
  shift
  before=$(sha256sum tiny.exe)
  if env "$@" bash "$sign" tiny.exe >out 2>err; then
    fail "$what: signing succeeded"
  fi
  [ "$(wc -l <err)" -eq 1 ] || fail "$what: expected one line on stderr, got: $(cat err)"
  [ "$(sha256sum tiny.exe)" = "$before" ] || fail "$what: tiny.exe changed"
  [ -z "$(ls tiny.exe.* 2>/dev/null)" ] || fail "$what: left $(ls tiny.exe.*)"
  echo "ok: $what fails and leaves the file unchanged: $(cat err)"
}

cp tiny.exe unsigned.exe
before=$(sha256sum tiny.exe)
out=$(bash "$sign" tiny.exe) || fail "without a certificate: non-zero exit"
[ "$out" = "windows signing: no certificate (ORVANE_SIGN_PFX unset); left unsigned" ] ||
  fail "without a certificate: said: $out"
[ "$(sha256sum tiny.exe)" = "$before" ] || fail "without a certificate: tiny.exe changed"
echo "ok: without a certificate the file is left unsigned and it says so"

fails_unchanged "a wrong password" ORVANE_SIGN_PFX=cert.pfx ORVANE_SIGN_PASSWORD_FILE=wrong-password
fails_unchanged "a missing certificate" ORVANE_SIGN_PFX=missing.pfx ORVANE_SIGN_PASSWORD_FILE=password
fails_unchanged "a missing password file" ORVANE_SIGN_PFX=cert.pfx ORVANE_SIGN_PASSWORD_FILE=missing
fails_unchanged "no password file" ORVANE_SIGN_PFX=cert.pfx
# Nothing listens on port 9 of the loopback: a time-stamp URL that is given is used, and its
# failure is the signing's.
fails_unchanged "an unreachable time-stamp server" ORVANE_SIGN_PFX=cert.pfx ORVANE_SIGN_PASSWORD_FILE=password \
  ORVANE_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/

signed_ok tiny.exe
# Signing again (a rebuild that did not relink) replaces the signature rather than adding one.
signed_ok tiny.exe
osslsigncode verify -CAfile cert.pem -in tiny.exe 2>&1 | grep -qx 'Number of verified signatures: 1' ||
  fail "signing twice left more than one signature"
echo "ok: signing twice leaves one signature"
signed_ok tiny.dll

if ! command -v wixl >/dev/null || ! command -v msibuild >/dev/null || ! command -v msidump >/dev/null; then
  echo "skipped: the MSI (wixl and msitools are not installed)"
  exit 0
fi
# The client's own MSI, made by its script around the tiny program.
mkdir files
cp unsigned.exe files/orvane.exe
bash "$1/scripts/windows-msi.sh" files 1.0.0.1 tiny.msi 2>/dev/null
signed_ok tiny.msi
