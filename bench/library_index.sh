#!/usr/bin/env bash
# The library's index over a large save folder, from outside the program:
# a folder of N PNG screenshots, no two alike (build/bench_library_captures:
# desktops of the recognition corpus's windows in their fonts, sizes, themes
# and languages, dense whole screens, photo viewers and photographs), the
# program started on its own Xvfb on the cores given, and then
#   - the proportional set size (PSS) of the whole process tree (the
#     program, its web and network processes) every --every seconds while the
#     index is built, with the largest sample, and beside it the tree's
#     memory as if it ran alone on the machine (see tree_alone_kb);
#   - files indexed per second over the watch (the index's "[index] ... ->"
#     lines against time) and the cores' use (the tree's CPU time over it);
#   - the time SIGTERM takes to end the program at --kills moments during
#     the indexing, each in a run of its own;
#   - the characters recognised in the files indexed and a digest of their
#     texts in file order, so two builds can be compared (the same digest is
#     the same text; bench_ocr_figures gives the error rates).
# Goals: the tree within 250 MB throughout, exit within 1 s at any moment,
# at least 4 files a second on 4 cores.
#   bench/library_index.sh [--files N] [--cores LIST] [--watch S] [--every S] [--kills "S S ..."]
# ORVANE_BENCH_EXE measures another build (a copy kept from before a change);
# ORVANE_BENCH_ENV adds variables to the program's environment.
set -euo pipefail
cd "$(dirname "$0")/.."
files=2000 cores=0-3 watch=60 every=2 kills="3 8 15"
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --watch) watch=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
exe=${ORVANE_BENCH_EXE:-$PWD/build/orvane}
maker=$PWD/build/bench_library_captures
[ -x "$exe" ] && [ -x "$maker" ] || { echo "no $exe or $maker: build first" >&2; exit 1; }
for tool in Xvfb taskset sqlite3 bc; do command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
. bench/run_teardown.sh

. bench/process_tree.sh
tree_pss_kb() { # the tree's PSS, the program's own, and its recognition helper's with its workers
  local total=0 own=0 readers=0 kb
  for p in $(tree "$app"); do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
    [ "$p" = "$app" ] && own=${kb:-0}
    [ "$(cat /proc/"$p"/comm 2>/dev/null)" = orvane_recognit ] && readers=$((readers + ${kb:-0}))
  done
  echo "$total $own $readers"
}
tree_alone_kb() { # the tree as if alone on the machine: its private pages, and each shared mapping's once
  # PSS divides a library's pages among every process on the machine that
  # maps them, so the web process's PSS moves by tens of megabytes with what
  # else runs; this figure does not. A file's mapping is known by its path
  # and offset, an anonymous one (the models the recognition workers share
  # with their helper) by its addresses, which a fork keeps.
  for p in $(tree "$app"); do cat /proc/"$p"/smaps 2>/dev/null || true; done | awk '
    /^[0-9a-f]+-[0-9a-f]+ / { key = ($6 != "" && $6 !~ /^\[/) ? $6 " " $3 : $1; part = 0; next }
    /^(Private_Clean|Private_Dirty):/ { private += $2; next }
    /^(Shared_Clean|Shared_Dirty):/ { part += $2; if (part > most[key]) most[key] = part; next }
    END { for (k in most) private += most[k]; print private + 0 }'
}
tree_cpu_ticks() { # with the waited-for children's: the recognition workers end after each file
  local sum=0
  for p in $(tree "$app"); do
    sum=$((sum + $(awk '{print $14 + $15 + $16 + $17}' /proc/"$p"/stat 2>/dev/null || echo 0)))
  done
  echo "$sum"
}
indexed() { grep -c '^\[index\] .* -> [0-9]* chars' "$home/err.txt" 2>/dev/null || true; }

start_program() {
  home=$(mktemp -d)
  mkdir -p "$home"/{config,data/com.quenlow.orvane,cache,tmp,run,shots} && chmod 700 "$home/run"
  printf '{"save_dir":"%s/shots"}' "$home" > "$home/data/com.quenlow.orvane/settings.json"
  # Each run's folder links the files made once for all runs.
  for shot in "$captures"/*.png; do ln "$shot" "$home/shots/"; done
  local display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" ORVANE_TEST_TRANSPORT=1 PATH=/usr/bin:/bin ${ORVANE_BENCH_ENV:-} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
    taskset -c "$cores" "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$!
  local port=""
  for _ in $(seq 100); do read -r port _ < "$home/out.txt" 2>/dev/null && break; sleep 0.2; done
  [ -n "$port" ] || { echo "the program did not start" >&2; cat "$home/err.txt" >&2; exit 1; }
  # The clock starts at the first indexed file.
  for _ in $(seq 600); do [ "$(indexed)" -gt 0 ] && return; sleep 0.1; done
  echo "nothing was indexed within 60 s" >&2; tail -5 "$home/err.txt" >&2; exit 1
}

captures=$(mktemp -d)
trap 'stop_run; rm -rf "$captures"' EXIT
taskset -c "$cores" "$maker" "$captures" "$files"
echo "library index: $files PNGs of $(du -sk "$captures" | cut -f1) KB, cores $cores, $(basename "$exe") (load $(cut -d' ' -f1-3 /proc/loadavg))"
start_program
hz=$(getconf CLK_TCK)
first=$(indexed) ticks0=$(tree_cpu_ticks) t0=$(date +%s.%N) peak=0 peak_alone=0
while :; do
  now=$(date +%s.%N); elapsed=$(echo "$now - $t0" | bc -l)
  read -r pss own readers < <(tree_pss_kb)
  alone=$(tree_alone_kb)
  [ "$pss" -gt "$peak" ] && peak=$pss
  [ "$alone" -gt "$peak_alone" ] && peak_alone=$alone
  printf '  %5.1f s  tree %6.1f MB (program %6.1f, recognition %5.1f; alone %6.1f)  indexed %d\n' "$elapsed" \
    "$(echo "$pss/1024" | bc -l)" "$(echo "$own/1024" | bc -l)" "$(echo "$readers/1024" | bc -l)" \
    "$(echo "$alone/1024" | bc -l)" "$(indexed)"
  [ "$(echo "$elapsed >= $watch" | bc)" = 1 ] && break
  [ "$(indexed)" -ge "$files" ] && break
  sleep "$every"
done
done_files=$(( $(indexed) - first )) ticks=$(( $(tree_cpu_ticks) - ticks0 ))
rate=$(echo "$done_files / $elapsed" | bc -l)
cpu=$(echo "$ticks / $hz / $elapsed" | bc -l)
# Two builds' digests compare when both indexed every file: run them with a
# --files count the slower one reads within --watch.
rows=$(sqlite3 "$home/data/com.quenlow.orvane/index.db" "SELECT count(*), total(length(ocr_text)) FROM captures_fts" | tr '|' ' ')
# By file name: each run's folder has a path of its own.
digest=$(sqlite3 "$home/data/com.quenlow.orvane/index.db" "SELECT replace(path, '$home/shots/', ''), ocr_text FROM captures_fts ORDER BY path" | sha256sum | cut -c1-16)
stop_run
printf 'largest tree PSS while indexing %.1f MB (goal 250); as if alone on the machine %.1f MB\n' \
  "$(echo "$peak/1024" | bc -l)" "$(echo "$peak_alone/1024" | bc -l)"
printf 'indexed %.2f files/s over %.0f s on cores %s, %.2f cores busy (goal 4 files/s on 4 cores)\n' "$rate" "$elapsed" "$cores" "$cpu"
read -r count chars <<< "$rows"
printf 'recognised text: %d files, %.0f characters, digest %s\n' "$count" "$chars" "$digest"

for at in $kills; do
  start_program
  sleep "$at"
  before=$(indexed)
  t=$(date +%s.%N)
  kill -TERM "$app"
  while kill -0 "$app" 2>/dev/null && [ "$(ps -o stat= -p "$app" | cut -c1)" != Z ]; do sleep 0.005; done
  took=$(echo "($(date +%s.%N) - $t) * 1000" | bc -l)
  wait "$app" 2>/dev/null || true
  app=""
  printf 'SIGTERM %2d s into the indexing (%d files done): the program ended in %.0f ms (goal 1000)\n' "$at" "$before" "$took"
  stop_run
done
