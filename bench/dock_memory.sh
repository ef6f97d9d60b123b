#!/usr/bin/env bash
# Prints the proportional set size (PSS) of the program's whole process tree
# (the program and its WebKit processes) with the capture dock off and on,
# side by side: each run starts the program afresh on its own Xvfb, takes
# three full-screen captures and, with the dock on, pins one image (so the
# dock window with three cards and one pin window are up). The figure that
# counts is the difference between the two columns after the captures.
# Needs build/orvane, Xvfb, curl and bc.
#   bench/dock_memory.sh [--runs N] [--settle S]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3 settle=8
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
exe=${ORVANE_BENCH_EXE:-$PWD/build/orvane}
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
for tool in Xvfb curl bc; do command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
. bench/run_teardown.sh

tree_pss_kb() { # the program and every process below it
  local queue=("$1") total=0
  while [ ${#queue[@]} -gt 0 ]; do
    local p=${queue[0]}; queue=("${queue[@]:1}")
    local kb
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do queue+=("$c"); done
  done
  echo "$total"
}

one_run() { # dock on|off -> "start_kB after_kB"
  local dock=$1
  home=$(mktemp -d)
  mkdir -p "$home/data/com.quenlow.orvane" "$home/config" "$home/cache" "$home/tmp" "$home/run" "$home/shots"
  chmod 700 "$home/run"
  printf '{"feedback_flash":false,"feedback_sound":false,"auto_clipboard":false,"image_format":"png","capture_dock":%s,"save_dir":"%s/shots"}' \
    "$dock" "$home" > "$home/data/com.quenlow.orvane/settings.json"
  local display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" ORVANE_TEST_TRANSPORT=1 PATH=/usr/bin:/bin \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
    "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$!
  local port="" token=""
  for _ in $(seq 100); do read -r port token < "$home/out.txt" 2>/dev/null && break; sleep 0.2; done
  [ -n "$token" ] || { echo "the program did not start" >&2; cat "$home/err.txt" >&2; exit 1; }
  call() { curl -s -X POST -H "Authorization: Bearer $token" -H 'X-Orvane-Label: main' --data "${2:-{\}}" \
    "http://127.0.0.1:$port/invoke/$1" >/dev/null; }
  sleep "$settle"
  local start after
  start=$(tree_pss_kb "$app")
  for _ in 1 2 3; do call capture_full_screen_from_app; sleep 2; done
  if [ "$dock" = true ]; then
    # One of the cards pinned the way a user pins a file from the library.
    local card
    card=$(ls "$home/data/com.quenlow.orvane/dock_pending" | head -n1)
    call pin_image_file "{\"path\":\"$home/data/com.quenlow.orvane/dock_pending/$card\",\"closeOnOutsideClick\":false}"
  fi
  sleep "$settle"
  after=$(tree_pss_kb "$app")
  stop_run
  echo "$start $after"
}

median() { sort -n | awk '{v[NR] = $1} END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1024 }'; }
off_start=() off_after=() on_start=() on_after=()
for run in $(seq "$runs"); do
  read -r s a < <(one_run false); off_start+=("$s"); off_after+=("$a")
  read -r s a < <(one_run true); on_start+=("$s"); on_after+=("$a")
  echo "run $run: dock off ${off_after[-1]} kB, dock on + one pin ${on_after[-1]} kB (load $(cut -d' ' -f1-3 /proc/loadavg))"
done
printf '\nmedian over %s run(s), whole tree PSS in MB\n' "$runs"
printf '  %-22s %-12s %-12s\n' "" "dock off" "dock on + pin"
printf '  %-22s %-12s %-12s\n' "after start" "$(printf '%s\n' "${off_start[@]}" | median)" "$(printf '%s\n' "${on_start[@]}" | median)"
printf '  %-22s %-12s %-12s\n' "after three captures" "$(printf '%s\n' "${off_after[@]}" | median)" "$(printf '%s\n' "${on_after[@]}" | median)"
diff=$(echo "$(printf '%s\n' "${on_after[@]}" | median) - $(printf '%s\n' "${off_after[@]}" | median)" | bc)
echo "  the dock and one pin add $diff MB"
