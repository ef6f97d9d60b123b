#!/usr/bin/env bash
# Prints the CPU the program's whole process tree (the program and its WebKit
# processes) and its X server use while nobody touches anything, beside the
# peers flameshot (its daemon) and CopyQ, each alone on an Xvfb screen of its
# own under openbox (its Print bindings taken out), every process pinned to
# the same cores. Each is started, left to settle (its start-up's warm-ups
# over), then measured over a quiet window from the scheduler's own run times
# (/proc/*/task/*/schedstat, in nanoseconds, so short wake-ups count). For
# ours it also prints each of its processes and lists the threads that woke
# up during the window, with their wake-ups a second, which is where idle CPU
# comes from. Ours runs twice: with the main window shown, and started as at
# log-in (--autostart), in the tray. Ours is at rest only once its start-up's
# delayed ghost checks are over (1, 5, 20 and 60 s after it), so its settle
# counts from 60 s after the start. A third run of ours, shown, is measured
# over the period of the idle on-glass refresh of the helper windows (every
# 190 s or so while nothing captures), which is the rest a user sees in the
# long run; --cycle 0 leaves it out. A thread that ends inside the window
# (the refresh's own) is not counted, so that figure is a floor.
#   bench/idle_cpu.sh [--seconds S] [--settle S] [--cycle S] [--cores LIST]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60 settle=12 cycle=190 cores=${ORVANE_BENCH_CORES:-0-2}
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --cycle) cycle=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
exe=${ORVANE_BENCH_EXE:-$PWD/build/orvane}
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
for tool in Xvfb openbox taskset; do command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
app="" xvfb="" wm="" home="" wakes=$(mktemp) processes=$(mktemp)
stop_run() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "$home" ] && rm -rf "$home"
  app="" xvfb="" wm="" home=""
}
trap 'stop_run; rm -f "$wakes" "$processes"' EXIT

. bench/process_tree.sh
# One line per thread of the given processes: "pid/tid run_ns wakeups name".
threads() {
  local p t
  for p in "$@"; do
    for t in /proc/"$p"/task/*; do
      [ -r "$t/schedstat" ] || continue
      local run wake name
      read -r run _ wake < "$t/schedstat" 2>/dev/null || continue
      name=$(tr ' ' '_' < "$t/comm" 2>/dev/null || echo '?')
      echo "$p/${t##*/} $run $wake $name"
    done
  done
}
# The run time in ns spent between two samples, threads that came later counted whole.
spent() { awk 'NR == FNR { before[$1] = $2; next } { total += $2 - ($1 in before ? before[$1] : 0) } END { printf "%.0f", total }' "$1" "$2"; }
percent() { awk -v ns="$1" -v s="$seconds" 'BEGIN { printf "%.3f", ns / (s * 1e9) * 100 }'; }

# Starts `label` (ours, ours-tray, ours-cycle, flameshot, copyq) on a fresh
# screen and prints "tree_percent x_percent" over the seconds given (the
# --seconds figure unless given); ours also leaves its threads' wake-ups in
# $wakes and each process's share in $processes.
one_run() {
  local label=$1 seconds=${2:-$seconds}
  home=$(mktemp -d)
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/tmp" "$home/run"
  chmod 700 "$home/run"
  local display=:$((300 + RANDOM % 400))
  taskset -c "$cores" Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X${display#:} ] && break; sleep 0.1; done
  local run_env=(env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
    XDG_CACHE_HOME="$home/cache" TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" PATH=/usr/bin:/bin
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"})
  # The desktop's own Print and Alt+Print bindings would hold our capture
  # keys, and the hotkey keeper would try to take them every 5 s.
  awk '/<keybind key="(A-)?Print">/ { skip = 1 } !skip { print } skip && /<\/keybind>/ { skip = 0 }' \
    /etc/xdg/openbox/rc.xml > "$home/rc.xml"
  "${run_env[@]}" taskset -c "$cores" openbox --config-file "$home/rc.xml" >/dev/null 2>&1 & wm=$!
  sleep 0.5
  case $label in
    ours|ours-cycle) "${run_env[@]}" taskset -c "$cores" "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$! ;;
    ours-tray) "${run_env[@]}" taskset -c "$cores" "$exe" --autostart > "$home/out.txt" 2> "$home/err.txt" & app=$! ;;
    flameshot) "${run_env[@]}" taskset -c "$cores" flameshot > /dev/null 2>&1 & app=$! ;;
    copyq) "${run_env[@]}" taskset -c "$cores" copyq > /dev/null 2>&1 & app=$! ;;
  esac
  if [ "${label%-*}" = ours ]; then
    # Settled once every start-up warm-up said it is over.
    for _ in $(seq 300); do
      grep -q '\[flash-prewarm\] warmed' "$home/err.txt" 2>/dev/null \
        && grep -rqE "\[overlay-prewarm\] (warmed|ABORT)" "$home/tmp" 2>/dev/null && break
      sleep 0.2
    done
    while kill -0 "$app" 2>/dev/null && [ "$(ps -o etimes= -p "$app")" -lt 60 ]; do sleep 1; done
  fi
  sleep "$settle"
  local pids before after x_before x_after
  pids=$(tree "$app")
  before=$(mktemp) after=$(mktemp) x_before=$(mktemp) x_after=$(mktemp)
  # shellcheck disable=SC2086
  threads $pids > "$before"; threads "$xvfb" > "$x_before"
  sleep "$seconds"
  # shellcheck disable=SC2086
  threads $(tree "$app") > "$after"; threads "$xvfb" > "$x_after"
  if [ "${label%-*}" = ours ]; then
    awk -v s="$seconds" 'NR == FNR { run[$1] = $2; wake[$1] = $3; next }
      { w = $3 - ($1 in wake ? wake[$1] : 0); r = $2 - ($1 in run ? run[$1] : 0)
        if (w > 0) printf "    %-22s %8.2f wake-ups/s %8.3f ms/s\n", $1 " " $4, w / s, r / s / 1e6 }' \
      "$before" "$after" | sort -k3 -nr | head -n 12 > "$wakes"
    local p
    : > "$processes"
    for p in $(tree "$app"); do
      printf '    %-22s %7s %% of a core\n' "$p $(cat /proc/"$p"/comm 2>/dev/null)" \
        "$(percent "$(spent <(grep "^$p/" "$before") <(grep "^$p/" "$after"))")" >> "$processes"
    done
  fi
  if kill -0 "$app" 2>/dev/null; then
    echo "$(percent "$(spent "$before" "$after")") $(percent "$(spent "$x_before" "$x_after")")"
  else
    echo "exited exited"
  fi
  rm -f "$before" "$after" "$x_before" "$x_after"
  stop_run
}

echo "idle CPU over ${seconds} s after ${settle} s settled (ours: from 60 s after its start), 1920x1080, pinned to cores $cores (load $(cut -d' ' -f1-3 /proc/loadavg))"
# One of ours: its tree and X server, its processes and the threads that woke.
report_ours() {
  printf '  %-10s tree %7s %% of a core   its X server %7s %%   (%s)\n' ours "$1" "$2" "$3"
  cat "$processes"
  echo "    threads that woke (top 12):"
  cat "$wakes"
}
for mode in ours ours-tray; do
  read -r ours ours_x < <(one_run "$mode")
  report_ours "$ours" "$ours_x" "$([ "$mode" = ours ] && echo "main window shown" || echo "in the tray")"
done
if [ "$cycle" -gt 0 ]; then
  read -r ours ours_x < <(one_run ours-cycle "$cycle")
  report_ours "$ours" "$ours_x" "main window shown, over ${cycle} s: one idle on-glass refresh included"
fi
for peer in flameshot copyq; do
  command -v "$peer" >/dev/null || { echo "  $peer: not installed"; continue; }
  read -r p p_x < <(one_run "$peer")
  printf '  %-10s tree %7s %% of a core   its X server %7s %%\n' "$peer" "$p" "$p_x"
done
