#!/bin/sh
# Under xvfb-run: tovra-cpl over the station's own page libraries, in a home
# with the station's default channel (IP multicast receive on 127.0.0.1:8000),
# a generic channel and the built-in channel types. Its script opens every
# page, dialog and box and grabs each as a PNG into OUT_DIR (kept there for a
# look); the run fails when a window is missing or the loopback channel's
# edit is refused.
#   xvfb_grabs.sh TOVRA_CPL TOVRA_REG MODULE_DIR CASE_DIR OUT_DIR
set -eu
cpl=$1 reg=$2 modules=$3 case=$4 out=$5
rm -rf "$out"
mkdir -p "$out"
cd "$out"
export TOVRA_HOME="$out/home" TOVRA_RUN="$out/run" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$TOVRA_HOME/install/dat"
printf 'Tovra station support\r\nCall the desk.\r\n' >"$TOVRA_HOME/install/dat/TechSupport.txt"
unset QT_QPA_PLATFORM

set_value() { "$reg" set "$@" >/dev/null; }
set_value 'Software\Vequor\Tovra\Setup' InstallBase REG_SZ "$TOVRA_HOME/install"
types='Software\Vequor\Tovra\ChannelTypes'
for type in "10 Tovra PCI Transmit Card" "11 Tovra PCI Receive Card" "20 IP Multicast Transmit" \
            "21 IP Multicast Receive" "30 Tovra ISA Transmit Card" "31 Tovra ISA Receive Card"; do
  number=${type%% *}
  set_value "$types\\Type$number" CfgType REG_DWORD "$number"
  set_value "$types\\Type$number" DisplayName REG_SZ "${type#* }"
done
channel='Software\Vequor\Tovra\PermanentChannels\1'
set_value "$channel" CfgType REG_DWORD 21
set_value "$channel" CID REG_SZ '{61c6de20-c78d-11d2-978d-4e21b7c05d93}'
set_value "$channel" MulticastAddress REG_SZ 127.0.0.1
set_value "$channel" Port REG_DWORD 8000
set_value "$channel" Interface REG_SZ ''
set_value "$channel" BufferSize REG_DWORD 8388608
generic='Software\Vequor\Tovra\PermanentChannels\9'
set_value "$generic" CfgType REG_DWORD 3
set_value "$generic" TypeName REG_SZ 'Satellite modem'
set_value "$generic" Device REG_SZ '/dev/ttyS0'
set_value "$generic" Baud REG_DWORD 19200

"$cpl" --module "$modules/Cordane.so" --module "$modules/Halvery.so" --script "$case/script.txt"

status=0
while read -r grab; do
  case $grab in '' | '#'*) continue ;; esac
  if [ ! -s "$grab" ]; then
    echo "xvfb_grabs: no grab $grab"
    status=1
  fi
done <"$case/grabs.txt"
comment=$("$reg" query "$channel" Comment)
case $comment in
  *'loopback feed'*) ;;
  *) echo "xvfb_grabs: channel 1 not saved: $comment"; status=1 ;;
esac
exit $status
