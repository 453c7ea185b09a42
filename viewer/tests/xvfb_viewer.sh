#!/bin/sh
# Under xvfb-run: the viewer in a real X server over a seeded receive log.
# xdotool finds "Tovra Receive Log" and presses F5; a grab of each tab (the
# viewer started on it through LastView); "Tovra Configuration" from the File
# menu starts tovra-cpl (grabbed), and a second one raises it instead of
# starting another; Receive Log Configuration and the About box are grabbed; a second start ends with 1 and raises the first above
# it (without a window manager the X server keeps the focus where it is, so
# the stacking order shows the raise).
#   xvfb_viewer.sh VESKAL SEED TOVRA_REG OUT_DIR
set -eu
veskal=$1 seed=$2 reg=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
cd "$out"
export TOVRA_HOME="$out/home" TOVRA_RUN="$out/run" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime"
mkdir -p "$TOVRA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
pid= cpl=

fail() {
  echo "xvfb_viewer: $*"
  [ -n "$cpl" ] && kill "$cpl" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
# The one visible window named exactly $1, waited for up to 30 s.
find_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}
# The title of the topmost of the viewer and the panel.
top_window() {
  xwininfo -root -children | sed -n 's/.*"\(Tovra Receive Log\|Tovra Configuration\)".*/\1/p' | head -n 1
}
stop_viewer() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

"$seed" || fail "the receive log could not be seeded"
for tab in 0 1 2; do
  "$reg" --user set 'Software\Vequor\Tovra\Veskal' LastView REG_DWORD "$tab" >/dev/null
  "$veskal" &
  pid=$!
  window=$(find_window "Tovra Receive Log") || true
  [ -n "$window" ] || fail "no window on tab $tab"
  xdotool windowfocus --sync "$window"
  xdotool key F5
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the viewer ended after F5"
  import -window "$window" "tab$tab.png"
  convert "tab$tab.png" "rgb:tab$tab.rgb"
  [ "$tab" -eq 2 ] || stop_viewer
done
cmp -s tab0.rgb tab1.rgb && fail "tabs 0 and 1 look the same"
cmp -s tab1.rgb tab2.rgb && fail "tabs 1 and 2 look the same"

# File, its second entry: Tovra Configuration.
xdotool key alt+f
sleep 0.5
xdotool key Down Return
panel=$(find_window "Tovra Configuration") || true
[ -n "$panel" ] || fail "tovra-cpl did not start"
cpl=$(xdotool getwindowpid "$panel")
xdotool windowraise "$panel"
[ "$(top_window)" = "Tovra Configuration" ] || fail "the panel is not above the viewer"
sleep 0.5
import -window "$panel" panel.png

# A second Tovra Configuration raises the panel that is open.
xdotool windowraise "$window"
xdotool windowfocus --sync "$window"
xdotool key alt+f
sleep 0.5
xdotool key Down Return
sleep 2
[ "$(xdotool search --onlyvisible --name '^Tovra Configuration$' | wc -l)" -eq 1 ] || fail "a second panel opened"
[ "$(top_window)" = "Tovra Configuration" ] || fail "the open panel did not come forward"

# File, its first entry: Receive Log Configuration; Help, its last: About.
for dialog in "Receive Log Configuration:Return" "About Receive Log:Up Return"; do
  title=${dialog%%:*} keys=${dialog#*:}
  xdotool windowraise "$window"
  xdotool windowfocus --sync "$window"
  case $title in
    About*) xdotool key alt+h ;;
    *) xdotool key alt+f ;;
  esac
  sleep 0.5
  xdotool key $keys
  box=$(find_window "$title") || true
  [ -n "$box" ] || fail "no window $title"
  sleep 0.5
  import -window "$box" "$(echo "$title" | tr ' A-Z' '-a-z').png"
  xdotool windowfocus --sync "$box" key Escape
  sleep 0.5
done

status=0
"$veskal" || status=$?
[ "$status" -ne 0 ] || fail "a second viewer started"
tries=0
until [ "$(top_window)" = "Tovra Receive Log" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 50 ] || fail "the first viewer did not come forward"
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || fail "the first viewer ended"
kill "$cpl"
cpl=
stop_viewer
echo "xvfb_viewer: passed"
