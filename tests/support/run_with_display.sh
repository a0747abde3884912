#!/usr/bin/env bash
# Runs one test program on an X display and a D-Bus session bus of its own
# (Xvfb and dbus-daemon, gone when it ends), with the openbox window manager
# when it is installed (maximising, minimising and moving a window need one),
# so tests of the desktop program never touch the user's session.
# scripts/install-deps installs all of these; when xvfb-run is missing the
# test is skipped (exit 77) with a message.
#
#   run_with_display.sh PROGRAM [ARGS...]
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  # On the new display and bus: start the window manager and wait until it
  # has taken the screen (it then names itself on the root window).
  shift
  wm_pid=
  if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.05
    done
  fi
  rc=0
  "$@" || rc=$?
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  exit $rc
fi
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIPPED: $(basename "$1") needs xvfb-run and dbus-run-session (scripts/install-deps installs xvfb, xauth and dbus-daemon)" >&2
  exit 77
fi
# GTK would start the accessibility bus on the private session otherwise.
export NO_AT_BRIDGE=1
# Under the sanitizers: what the system's GTK stack never frees is not ours.
# The system libraries have no frame pointers, so only the slow unwinder
# sees enough of an allocation's stack to tell whose it is.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_desktop.supp"
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"; fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- "$0" --inside "$@"
