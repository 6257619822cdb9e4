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
         "$datadir/metainfo/org.horavist.horavist.metainfo.xml" \
         "$datadir/man/man1/horavist.1" "$datadir/man/man1/horavist-report.1" "$datadir/man/man8/tavrimd.8" \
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

# Desktop entries without errors or hints, metainfo valid (the screenshot's
# address is not fetched), manual pages that render without warnings.
for entry in "$datadir/applications/horavist.desktop" "$datadir/horavist/autostart/horavist.desktop"; do
  out=$(desktop-file-validate "$prefix/$entry" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
done
out=$(appstreamcli validate --no-net --no-color "$prefix/$datadir/metainfo/org.horavist.horavist.metainfo.xml" 2>&1) \
  || fail "appstreamcli validate: $out"
for page in man1/horavist.1 man1/horavist-report.1 man8/tavrimd.8; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/$datadir/man/$page" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man -l $page: $out"
done

# Each option that a program's --help names is in its manual page.
for pair in tavrimd:man8/tavrimd.8 horavist-report:man1/horavist-report.1 horavist:man1/horavist.1; do
  program=${pair%%:*} page=${pair#*:}
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$prefix/$datadir/man/$page" 2>/dev/null)
  for option in $("$prefix/$bindir/$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "$page nennt $option nicht, $program --help schon"
  done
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
mkfifo "$prefix/ready"
"${words[@]}" --ready-fd 3 3>"$prefix/ready" >"$prefix/serve.log" 2>&1 &
serve=$!
port=""
read -r -t 60 port <"$prefix/ready"
if [ -n "$port" ]; then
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
  # Documentation=man:tavrimd(8) is looked up with man: in this installation.
  out=$(MANPATH="$prefix/$datadir/man" systemd-analyze verify "$prefix/lib/systemd/system/tavrimd.service" 2>&1)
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

# The package's GT.M dependency, as debian/gtm-depends derives it from the
# installed tavrimd: the package that owns the RUNPATH folder, in a version
# range that holds the installed version of it.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if command -v dpkg-query >/dev/null && depends=$("$source_dir/debian/gtm-depends" "$prefix/$bindir/tavrimd" 2>&1); then
  runpath=$(readelf -d "$prefix/$bindir/tavrimd" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  owner=$(dpkg-query -S "$runpath" 2>/dev/null | cut -d: -f1)
  version=$(dpkg-query -W -f '${Version}' "$owner" 2>/dev/null)
  lower=$(sed -n 's/.*(>= \([^)]*\)).*/\1/p' <<<"$depends")
  upper=$(sed -n 's/.*(<< \([^)]*\)).*/\1/p' <<<"$depends")
  [[ $depends == "$owner (>= "*", $owner (<< "* ]] || fail "gtm-depends nennt nicht $owner (Besitzer von $runpath): $depends"
  dpkg --compare-versions "$version" ge "$lower" && dpkg --compare-versions "$version" lt "$upper" \
    || fail "gtm-depends schließt die installierte Version $version von $owner aus: $depends"
else
  fail "debian/gtm-depends für das installierte tavrimd: $depends"
fi

[ "$failures" -eq 0 ] && echo "Installation vollständig: $(cd "$prefix" && find . -type f | wc -l) Dateien"
exit $((failures > 0))
