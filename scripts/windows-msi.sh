#!/usr/bin/env bash
# Makes the per-machine MSI from a folder of the client's installed files, with wixl (msitools).
# Usage: scripts/windows-msi.sh FILES VERSION OUTPUT.msi
#   FILES    the staged files (what `cmake --install` of the Windows build puts in a prefix)
#   VERSION  four numbers, 1.2.1.1
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
files="$(realpath -- "$1")"
version="$2"
output="$(realpath -m -- "$3")"
[ -f "$files/orvane.exe" ] || { echo "windows-msi: no orvane.exe in $files" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One component per file, under INSTALLDIR; wixl-heat gives each a stable GUID of its path, so
# an upgrade finds the same components again.
(cd "$files" && find . -type f | sed 's|^\./||' | sort) |
  (cd "$files" && wixl-heat --prefix "" --var var.SourceDir --directory-ref INSTALLDIR \
     --component-group OrvaneFiles --win64) > "$work/files.wxs"
# wixl finds the sources by paths relative to where it runs.
cp "$repo/packaging/windows/orvane.ico" "$work/"
(cd "$work" && wixl -a x64 -D Win64=yes -D Version="$version" -D SourceDir="$(realpath --relative-to=. "$files")" \
  -o "$output" "$repo/packaging/windows/orvane.wxs" files.wxs)
# What wixl cannot say: the components that only a property asks for, and an upgrade between two
# builds of one release (Windows Installer compares three of the version's four numbers, and a
# package of the same three would otherwise install beside the older one). The conditions hold
# during a removal too, where the property is not given again: a false condition would leave the
# component's values behind.
msibuild "$output" -q "UPDATE Component SET Condition = 'PORTALURL OR REMOVE~=\"ALL\"' WHERE Component = 'PortalPolicy'"
# AUTOSTART is "1" from the command line, "#1" when read back from an installed version's policy.
msibuild "$output" -q "UPDATE Component SET Condition = 'AUTOSTART=\"1\" OR AUTOSTART=\"#1\" OR REMOVE~=\"ALL\"' WHERE Component = 'RunAtSignIn'"
# The installing service takes public properties from the command line only when they are listed
# as secure.
msibuild "$output" -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;PORTALURL;AUTOSTART;GIVENPORTALURL;GIVENAUTOSTART' WHERE Property = 'SecureCustomProperties'"
# The given properties are kept right before the registry is searched and put back right after it
# (wixl places the actions, but not always before the costing that reads the properties).
for table in InstallUISequence InstallExecuteSequence; do
  msibuild "$output" -q "UPDATE $table SET Sequence = 51 WHERE Action = 'UseGivenPortalUrl'"
  msibuild "$output" -q "UPDATE $table SET Sequence = 52 WHERE Action = 'UseGivenAutostart'"
done
# Any folder but one under Program Files is refused (an error action, type 19), judged right after
# CostFinalize, once the folders are resolved to whole paths and Program Files is known; a removal
# is never refused. The condition compares text, with no ".." resolved: a folder that starts under
# Program Files may climb out of it with "\.." or "/.." (Windows takes either slash), so any ".."
# and any "/" is refused.
msibuild "$output" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('RefuseFolder', 19, '', 'Orvane installs under Program Files only; [INSTALLDIR] is outside it.')"
refuse='NOT REMOVE~="ALL" AND (NOT INSTALLDIR ~<< ORVANEPROGRAMFILES OR INSTALLDIR >< ".." OR INSTALLDIR >< "/")'
for table in InstallUISequence InstallExecuteSequence; do
  at=$(msiinfo export "$output" "$table" | tr -d '\r' | awk -F '\t' '$1 == "FindProgramFiles" { print $3 }')
  [ -n "$at" ] || { echo "windows-msi: FindProgramFiles is not in $table" >&2; exit 1; }
  msibuild "$output" -q "INSERT INTO $table (Action, Condition, Sequence) VALUES ('RefuseFolder', '$refuse', $((at + 1)))"
done
# The upgrade row's attributes are part of its key: the row is written again, the highest version
# included (512) beside migrating the features (1).
mkdir "$work/tables"
(cd "$work/tables" && msidump -d . "$output" >/dev/null)
awk -F '\t' 'BEGIN { OFS = "\t" } NR > 3 && $7 ~ /^WIX_UPGRADE_DETECTED\r?$/ { $5 = 513 } { print }' \
  "$work/tables/Upgrade.idt" > "$work/Upgrade.idt"
msibuild "$output" -i "$work/Upgrade.idt"
echo "windows-msi: $output" >&2
