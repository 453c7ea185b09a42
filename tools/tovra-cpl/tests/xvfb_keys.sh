#!/bin/sh
# Under xvfb-run: starts tovra-cpl over the fixture pages, types into its
# window with xdotool (real X key events) and compares the dump its script
# writes once the keys have arrived.
#   xvfb_keys.sh TOVRA_CPL FIXTURE_MODULE CASE_DIR OUT_DIR
set -eu
cpl=$1 module=$2 case=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
cd "$out"
export TOVRA_HOME="$out/home" TOVRA_RUN="$out/run" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

"$cpl" --module "$module" --script "$case/script.txt" &
pid=$!
tries=0
until [ -e ready ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "xvfb_keys: tovra-cpl did not come up"
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
xdotool windowfocus --sync "$window"
xdotool key F5 F5
xdotool type abc
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "xvfb_keys: tovra-cpl ended with $status"
  exit 1
fi
diff -u "$case/keys.json" keys.json
