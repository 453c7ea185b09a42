#!/usr/bin/env bash
# The installed station, made as the README's install section says, runs on
# its own: every program, library and module that the build makes
# (tovra-installed.txt, which the build writes from its targets) is in the
# prefix and reaches nothing in the build tree; with every module registered
# from the prefix, the installed TovraSrv receives a file transmission that
# asks for an acknowledgement and a high-speed one and sends the report; the
# installed tools and the control panel, with every page, work beside it.
# usage: check_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-install.XXXXXX")
prefix=$work/prefix
bin=$prefix/bin
home=$work/home
log=$home/log/TovraSrv.log
export TOVRA_HOME=$home XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
unset TOVRA_RUN NOTIFY_SOCKET
station_up=0
finish() {
  if [ "$station_up" = 1 ]; then "$bin/TovraSrv" -stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "check_install: $*" >&2
  if [ -f "$log" ]; then echo "--- station log:" >&2; cat "$log" >&2; fi
  exit 1
}
# Waits up to 20 s for a command to succeed.
wait_for() {
  for _ in $(seq 400); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  "$@"
}
listing=$build/tovra-installed.txt
[ -s "$listing" ] || fail "the build wrote no $listing"

# The README's install section, line by line as typed, in the checkout, with
# the test's prefix and home for /opt/tovra and /var/lib/tovra and its build
# for build. Left out is what would change the machine or is done already:
# the packages, the build, and the system service (-Service, systemctl).
section=$(awk '/^Install on a Debian 12 machine/ {found = 1; next}
               found && /^```/ {if (++fences == 2) exit; next}
               found && fences == 1' "$src/README.md")
[ -n "$section" ] || fail "the README has no install section"
ran=""
while IFS= read -r line; do
  line=${line%%  #*}
  case "$line" in
    ""|scripts/setup*|"cmake -S "*|systemctl*|*" -Service"*) continue ;;
  esac
  line=${line//\/opt\/tovra/$prefix}
  line=${line//\/var\/lib\/tovra/$home}
  line=${line//"cmake --install build"/"cmake --install $build"}
  (cd "$src" && bash -euo pipefail -c "$line") >"$work/step.out" 2>&1 || fail "'$line' failed: $(cat "$work/step.out")"
  ran+="$line"$'\n'
done <<<"$section"
grep -q "cmake --install" <<<"$ran" || fail "the install section installs nothing"
grep -q "make-home" <<<"$ran" || fail "the install section makes no station home"
# The home as made, before the test registers every module: the receivers'
# reasons reach the diagnostic log.
"$bin/tovra-reg" export 'Software\Vequor\ZQRep\Classes' "$work/made.reg"
grep -q "DiagnosticLog.so" "$work/made.reg" || fail "make-home registers no diagnostic log: the receivers' reasons go nowhere"

while read -r kind file; do
  [ -e "$bin/$file" ] || fail "$file ($kind) is built but not installed"
done <"$listing"
# Nothing installed may reach into the build tree.
for f in "$bin"/*; do
  if ldd "$f" 2>/dev/null | grep -q "not found"; then fail "$f: $(ldd "$f" | grep 'not found')"; fi
  if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$f keeps the build's path"; fi
done

# Every plug-in module registered from the prefix, as the README says.
while read -r kind file; do
  if [ "$kind" = module ]; then "$bin/zqreg" "$bin/$file" >/dev/null || fail "zqreg $file failed"; fi
done <"$listing"
"$bin/tovra-reg" export 'Software\Vequor\ZQRep\Classes' "$work/classes.reg"
if grep '"ModulePath"' "$work/classes.reg" | grep -v "=sz:\"$bin/"; then fail "a registration names a module outside $bin"; fi

# A port of the test's instead of the default 8000, and the scripts' socket
# open to the test's own group.
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$bin/tovra-reg" set 'Software\Vequor\Tovra\PermanentChannels\1' Port REG_DWORD "$port"
"$bin/tovra-reg" set 'Software\Vequor\Tovra\TovraSrv' AdministratorsGroup REG_SZ "$(id -gn)"

"$bin/TovraSrv" -start
station_up=1
wait_for grep -q "The Tovra service has started." "$log" 2>/dev/null || fail "the installed station did not start"
if grep -E "cannot be loaded|Failed to create QPM" "$log"; then fail "the installed station lacks a module"; fi

mkdir -p "$work/files"
head -c 300000 /dev/urandom >"$work/files/file.bin"
head -c 200000 /dev/urandom >"$work/files/fast.bin"
to=127.0.0.1:$port
"$bin/tovra-send" --to "$to" --steps 2,100=x "$work/files/file.bin" >/dev/null || fail "tovra-send failed"
"$bin/tovra-send" --to "$to" --type 69 "$work/files/fast.bin" >/dev/null || fail "tovra-send --type 69 failed"
for f in file.bin fast.bin; do
  wait_for cmp -s "$work/files/$f" "$home/recv/$f" || fail "$f (type $([ $f = fast.bin ] && echo 69 || echo 2)) did not arrive whole"
done
reports() { compgen -G "$home/ack/delivered/*/*" >/dev/null; }
wait_for reports || fail "no acknowledgement report was delivered"

printf 'exit "ran " + Word;\n' >"$work/script.tvr"
out=$("$bin/tovra-script" "$work/script.tvr" 'string Word = "inside";' --wait) || fail "tovra-script: $out"
[ "$out" = "exit value: ran inside" ] || fail "tovra-script printed '$out'"
out=$("$bin/tvrrun" -e 'RequiresLibrary("TovraPkg"); exit 6 * 7;') || fail "tvrrun: $out"
[ "$out" = 42 ] || fail "tvrrun printed '$out'"

# The installed control panel shows every page of every page library the
# build makes, as the build's panel does given each of them.
tabs() {
  printf 'dump %s\nquit\n' "$work/$1.json" >"$work/$1.txt"
  "${@:2}" --script "$work/$1.txt" >"$work/$1.out" 2>&1 || fail "tovra-cpl ($1): $(cat "$work/$1.out")"
  python3 -c 'import json, sys; print("\n".join(json.load(open(sys.argv[1]))["window"]["tabs"]))' "$work/$1.json"
}
modules=()
while read -r kind file; do
  if [ "$kind" = pages ]; then modules+=(--module "$build/bin/$file"); fi
done <"$listing"
expected=$(tabs built "$build/bin/tovra-cpl" "${modules[@]}")
installed=$(tabs installed "$bin/tovra-cpl")
[ -n "$expected" ] || fail "the build's panel shows no page"
[ "$installed" = "$expected" ] || fail "the installed panel shows '${installed//$'\n'/, }', not '${expected//$'\n'/, }'"

"$bin/TovraSrv" -stop >/dev/null || true
wait_for grep -q "The Tovra service has stopped." "$log" || fail "no shut-down in the log"
station_up=0
echo "check_install: installed in $prefix and ran"
