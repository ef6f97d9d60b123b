#!/usr/bin/env bash
# Prints the proportional set size (PSS) of the program's whole process tree
# (the program and its WebKit processes) after start, once every helper
# window has been made (main, overlay, flash, shot toast, countdown), and
# again after a first capture and after ten more full-screen captures with
# flash, sound and toast, with each process's share. Runs on its own Xvfb; needs build/orvane and curl.
#   bench/feedback_memory.sh [settle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
settle=${1:-8}
exe=$PWD/build/orvane
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
home=$(mktemp -d)
trap 'kill "$app" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home"/{config,data/com.quenlow.orvane,cache,tmp,run} && chmod 700 "$home/run"
printf '{"feedback_flash":true,"feedback_sound":true,"save_dir":"%s/shots"}' "$home" \
  > "$home/data/com.quenlow.orvane/settings.json"
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1
env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" ORVANE_TEST_TRANSPORT=1 PATH=/usr/bin:/bin \
  ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
  "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$!
for _ in $(seq 100); do read -r port token < "$home/out.txt" 2>/dev/null && break; sleep 0.2; done
call() { curl -s -X POST -H "Authorization: Bearer $token" -H 'X-Orvane-Label: main' --data '{}' \
  "http://127.0.0.1:$port/invoke/$1" >/dev/null; }

tree() { # the program and every process below it
  local queue=("$1") out=()
  while [ ${#queue[@]} -gt 0 ]; do
    local p=${queue[0]}; queue=("${queue[@]:1}"); out+=("$p")
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do queue+=("$c"); done
  done
  echo "${out[@]}"
}
report() {
  local total=0
  echo "== $1"
  for p in $(tree "$app"); do
    local kb name
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    name=$(tr '\0' ' ' < /proc/"$p"/cmdline 2>/dev/null | cut -c1-60)
    printf '  %7.1f MB  %6d  %s\n' "$(echo "$kb/1024" | bc -l)" "$p" "$name"
    total=$((total + ${kb:-0}))
  done
  printf '  %7.1f MB  total\n' "$(echo "$total/1024" | bc -l)"
  echo "$total"
}
total_kb() {
  local total=0
  for p in $(tree "$app"); do
    total=$((total + $(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)))
  done
  echo "$total"
}
sleep "$settle"
start=$(report "after start, helper windows made" | tee -a /dev/stderr | tail -1)
# The first capture makes what every later one reuses (the flash's and the
# toast's surfaces, the codecs); the growth that counts is over the ten after it.
call capture_full_screen_from_app; sleep 3
before=$(report "after one capture" | tee -a /dev/stderr | tail -1)
for i in $(seq 10); do
  call capture_full_screen_from_app; sleep 3
  printf '  capture %2d: %7.1f MB total\n' "$i" "$(echo "$(total_kb)/1024" | bc -l)" >&2
done
sleep 2
after=$(report "after ten more captures" | tee -a /dev/stderr | tail -1)
printf 'first capture: %+.1f MB; growth over the ten after it: %+.1f MB\n' \
  "$(echo "($before-$start)/1024" | bc -l)" "$(echo "($after-$before)/1024" | bc -l)"
