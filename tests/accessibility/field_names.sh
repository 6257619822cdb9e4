#!/usr/bin/env bash
# Horavist's main window, login dialog and server dialog on a virtual X display,
# read over AT-SPI as a screen reader does (field_names.py checks the names).
# Runs inside its own D-Bus session:  dbus-run-session -- field_names.sh TAVRIMD HORAVIST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tavrimd=$1
horavist=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The demo company on a free loopback port.
password=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
mkdir -p "$work/db"
"$tavrimd" demo --db "$work/db" --password "$password" >/dev/null
mkfifo "$work/ready"
"$tavrimd" serve --db "$work/db" --listen 127.0.0.1:0 --ready-fd 3 \
  3>"$work/ready" >/dev/null 2>"$work/tavrimd.log" &
pids+=($!)
port=""
read -r -t 60 port <"$work/ready" || true
[ -n "$port" ] || { cat "$work/tavrimd.log" >&2; echo "tavrimd did not start" >&2; exit 3; }

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
number=""
read -r -t 30 number <"$work/display" || true
[ -n "$number" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 3; }

export DISPLAY=:$number QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Horavist" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Serverzertifikate]\n1\\Server=127.0.0.1\n1\\Port=%s\n1\\Fingerabdruck=%s\nsize=1\n' \
  "$port" "$("$tavrimd" fingerprint --db "$work/db")" >"$XDG_CONFIG_HOME/Horavist/Horavist.ini"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)

# The server dialog over the login dialog over the main window.
HORAVIST_FENSTER=server "$horavist" 1 0 DEMO "$password" 127.0.0.1 "$port" TAVRIM \
  >"$work/horavist.log" 2>&1 &
pids+=($!)
status=0
/usr/bin/python3 "$here/field_names.py" horavist || status=$?
[ "$status" -eq 0 ] || cat "$work/horavist.log" >&2
exit "$status"
