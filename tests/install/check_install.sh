#!/usr/bin/env bash
# Installs the build tree into a temp prefix and checks what landed there.
#   check_install.sh BUILD_DIR BINDIR DATADIR
set -uo pipefail
build=$1 bindir=$2 datadir=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FEHLER: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FEHLER: cmake --install ist fehlgeschlagen"; exit 1
fi
rm -f "$prefix.log"

for program in horavist horavist-report tavrimd; do
  [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program fehlt oder ist nicht ausführbar"
done
for f in "$datadir/applications/horavist.desktop" \
         "$datadir/horavist/autostart/horavist.desktop" \
         "$datadir/icons/hicolor/scalable/apps/horavist.svg" \
         lib/systemd/system/tavrimd.service lib/sysusers.d/tavrimd.conf; do
  [ -s "$prefix/$f" ] || fail "$f fehlt"
done

# Rendered icons: PNGs of exactly their size (width and height in the IHDR header).
for size in 16 32 48; do
  png="$prefix/$datadir/icons/hicolor/${size}x${size}/apps/horavist.png"
  if [ ! -s "$png" ]; then fail "Symbol ${size}x${size} fehlt"; continue; fi
  read -r w h < <(od -An -j16 -N8 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "Symbol ${size}x${size} ist ${w}x${h} groß"
done

# The entries name the programs where this installation put them.
grep -qx "Exec=$prefix/$bindir/horavist" "$prefix/$datadir/applications/horavist.desktop" \
  || fail "Exec des Desktop-Eintrags zeigt nicht auf $prefix/$bindir/horavist"
grep -qx "Exec=$prefix/$bindir/horavist --minimized" "$prefix/$datadir/horavist/autostart/horavist.desktop" \
  || fail "Exec des Autostart-Eintrags startet nicht im Infobereich"
grep -q "^ExecStart=$prefix/$bindir/tavrimd serve --db \${TAVRIMD_DB} " "$prefix/lib/systemd/system/tavrimd.service" \
  || fail "ExecStart der Unit zeigt nicht auf $prefix/$bindir/tavrimd serve --db"
grep -q "^Environment=TAVRIMD_LISTEN=127.0.0.1:" "$prefix/lib/systemd/system/tavrimd.service" \
  || fail "die Unit lauscht nicht von sich aus nur auf 127.0.0.1"

# The unit's command line, with its own defaults, is one that tavrimd serve
# runs: it gets ready, and SIGTERM ends it cleanly (exit 0) in good time.
unit="$prefix/lib/systemd/system/tavrimd.service"
for option in db listen namespace max-connections; do
  grep -q "^ExecStart=.* --$option " "$unit" || fail "Unit ohne --$option"
done
command=$(sed -n 's/^ExecStart=//p' "$unit")
while IFS='=' read -r name value; do
  case $name in
    TAVRIMD_DB) value="$prefix/db" ;;
    TAVRIMD_LISTEN) value="127.0.0.1:0" ;;   # any free port
  esac
  command=${command//"\${$name}"/$value}
  command=${command//"\$$name"/$value}
done < <(sed -n 's/^Environment=//p' "$unit")
case $command in *'$'*) fail "ungesetzte Variable in ExecStart: $command" ;; esac
read -r -a words <<<"$command"
"${words[@]}" >"$prefix/serve.log" 2>&1 &
serve=$!
for _ in $(seq 100); do
  grep -qs "bereit auf" "$prefix/serve.log" && break
  kill -0 "$serve" 2>/dev/null || break
  sleep 0.1
done
if grep -qs "bereit auf" "$prefix/serve.log"; then
  kill -TERM "$serve"
  for _ in $(seq 100); do kill -0 "$serve" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$serve" 2>/dev/null; then
    kill -KILL "$serve"; fail "tavrimd serve endet auf SIGTERM nicht binnen 10 s"
  fi
  wait "$serve"; status=$?
  [ "$status" -eq 0 ] || fail "tavrimd serve endet auf SIGTERM mit $status"
else
  kill -KILL "$serve" 2>/dev/null; wait "$serve" 2>/dev/null
  fail "tavrimd serve startet mit den Angaben der Unit nicht: $(cat "$prefix/serve.log")"
fi

if command -v systemd-analyze >/dev/null; then
  # verify reports unknown keys and bad values without failing: its lines about the unit count.
  out=$(systemd-analyze verify "$prefix/lib/systemd/system/tavrimd.service" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || grep -q "tavrimd.service:" <<<"$out"; then fail "systemd-analyze verify: $out"; fi
fi

# A staged installation (DESTDIR, as packages are built) names the final prefix.
stage=$prefix/stage
if DESTDIR=$stage cmake --install "$build" --prefix /opt/horavist >/dev/null 2>&1; then
  grep -qx "Exec=/opt/horavist/$bindir/horavist" "$stage/opt/horavist/$datadir/applications/horavist.desktop" \
    || fail "mit DESTDIR zeigt der Desktop-Eintrag nicht auf /opt/horavist/$bindir/horavist"
  [ -x "$stage/opt/horavist/$bindir/tavrimd" ] || fail "mit DESTDIR fehlt $bindir/tavrimd"
else
  fail "DESTDIR=… cmake --install ist fehlgeschlagen"
fi

[ "$failures" -eq 0 ] && echo "Installation vollständig: $(cd "$prefix" && find . -type f | wc -l) Dateien"
exit $((failures > 0))
