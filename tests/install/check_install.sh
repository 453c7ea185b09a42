#!/usr/bin/env bash
# The installed station: cmake --install into a prefix of the test's, then
# the installed programs find their libraries and modules beside themselves
# and the installed TovraSrv runs a station with the installed protocol
# manager and stops on SIGTERM.
# usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
bin=$prefix/bin
fail() { echo "check_install: $*" >&2; exit 1; }
for f in TovraSrv tovra-reg zqreg tovra-send tvrrun libZQRep.so libtovra-platform-events.so libZQScript.so libTovraPkg.so TovraPkg.so \
         Receiver.so Marvold.so Qpm.so ReceptionLog.so; do
  [ -e "$bin/$f" ] || fail "$f is not installed"
done
# Nothing installed may reach into the build tree.
for f in "$bin"/*; do
  if ldd "$f" 2>/dev/null | grep -q "not found"; then fail "$f: $(ldd "$f" | grep 'not found')"; fi
  if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$f keeps the build's path"; fi
done

export TOVRA_HOME=$work/home XDG_CONFIG_HOME=$work/config
unset TOVRA_RUN NOTIFY_SOCKET
"$bin/tovra-reg" set 'Software\Vequor\Tovra\TovraSrv' LogFile REG_SZ "$work/station.log"
"$bin/zqreg" "$bin/Qpm.so" >/dev/null
"$bin/TovraSrv" &
station=$!
for _ in $(seq 200); do
  grep -q "The Tovra service has started." "$work/station.log" 2>/dev/null && break
  sleep 0.05
done
grep -q "The Tovra service has started." "$work/station.log" || fail "the installed station did not start"
if grep -q "Failed to create QPM." "$work/station.log"; then fail "the installed station has no protocol manager"; fi
kill -TERM "$station"
wait "$station" || fail "the installed station did not stop cleanly"
grep -q "The Tovra service has stopped." "$work/station.log" || fail "no shut-down in the log"
echo "check_install: installed in $prefix and ran"
