#!/usr/bin/env bash
# Runs one test program on an X display and a D-Bus session bus of its own
# (Xvfb and dbus-daemon, gone when it ends), so tests of the desktop program
# never touch the user's session. scripts/install-deps installs both; when
# xvfb-run is missing the test is skipped (exit 77) with a message.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIPPED: $(basename "$1") needs xvfb-run and dbus-run-session (scripts/install-deps installs xvfb, xauth and dbus-daemon)" >&2
  exit 77
fi
# GTK would start the accessibility bus on the private session otherwise.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$@"
