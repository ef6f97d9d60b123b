#!/usr/bin/env bash
# The memory the roads that recognise text take, from outside the program,
# as a rise of its whole process tree (the program, its WebKit processes,
# its recognition helper and workers) over the tree's own level just before
# the work, in the same run: other programs on the machine move the tree's
# PSS by what they map of the same libraries, and hardly its rises. Each
# road starts the program afresh, with an empty save folder, on its own
# Xvfb on the cores given, and waits for the tree to settle before the work:
#   index   N captures (build/bench_library_captures) put into the save
#           folder at once: the tree's PSS and RSS every second, their
#           largest rise, the recognition processes at most, files indexed a
#           second (from the first indexed file to the last), and the tree
#           10 s after the last file;
#   burst   M captures put in at once: the tree every 0.5 s for 30 s after
#           the last one, its rise 5 s after it and when it came back;
#   region  `ocr_region` (the overlay's OCR button) over each of the
#           recognition corpus's windows (bench/ocr_corpus/make.sh) shown on
#           the screen: the tree's largest rise during the recognition, its
#           rise 10 s after, the time it came back, the recognition's time,
#           and beside it the peak RSS of the tesseract command line reading
#           the same picture enlarged 2x (-l jpn+eng, on one thread).
# Goals: index within +120 MB (PSS and RSS) of rest, burst within +100 MB 5 s
# after its last file, region +100 MB at most and back within 10 s. At the
# largest PSS the rise is split by process: the program, its WebKit
# processes, its recognition helper and workers (whose RSS counts the models
# they share once in each of them).
#   bench/recognition_memory.sh [--roads "index burst region"] [--files N] [--burst M]
#       [--pictures K | --names "NAME ..."] [--corpus DIR] [--cores LIST]
# "Back" is the tree's RSS within 10 MB of rest: its PSS moves by tens of
# megabytes at rest when other programs on the machine start or end with the
# same libraries mapped, its RSS does not. ORVANE_BENCH_EXE measures another build
# (a copy kept from before a change, with its orvane_recognition beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
roads="index burst region" files=500 burst=50 pictures=0 only="" corpus=${TMPDIR:-/tmp}/orvane-recognition-corpus cores=2,3
while [ $# -gt 0 ]; do
  case $1 in
    --roads) roads=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --burst) burst=$2; shift 2 ;;
    --pictures) pictures=$2; shift 2 ;;
    --names) only=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
exe=${ORVANE_BENCH_EXE:-$PWD/build/orvane}
maker=$PWD/build/bench_library_captures
[ -x "$exe" ] && [ -x "$maker" ] || { echo "no $exe or $maker: build first" >&2; exit 1; }
for tool in Xvfb taskset curl bc display convert tesseract; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
. bench/run_teardown.sh
. bench/process_tree.sh

tree_kb() { # the tree's PSS and RSS in kB, how many recognition processes it holds, and
  # the PSS and RSS of the program, of its WebKit processes and of its recognition processes
  local pss=0 rss=0 readers=0 a b
  local -A part_pss=([program]=0 [web]=0 [recognition]=0) part_rss=([program]=0 [web]=0 [recognition]=0)
  for p in $(tree "$app"); do
    read -r a b < <(awk '/^Pss:/ {p = $2} /^Rss:/ {r = $2} END {print p + 0, r + 0}' /proc/"$p"/smaps_rollup 2>/dev/null \
      || echo "0 0")
    pss=$((pss + a)) rss=$((rss + b))
    local part=web
    [ "$p" = "$app" ] && part=program
    [ "$(cat /proc/"$p"/comm 2>/dev/null)" = orvane_recognit ] && { part=recognition; readers=$((readers + 1)); }
    part_pss[$part]=$((part_pss[$part] + a)) part_rss[$part]=$((part_rss[$part] + b))
  done
  echo "$pss $rss $readers ${part_pss[program]} ${part_rss[program]} ${part_pss[web]} ${part_rss[web]}" \
    "${part_pss[recognition]} ${part_rss[recognition]}"
}
mb() { echo "$1/1024" | bc -l; }
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }
indexed() { grep -c '^\[index\] .* -> [0-9]* chars' "$home/err.txt" 2>/dev/null || true; }

start_program() {
  home=$(mktemp -d)
  mkdir -p "$home"/{config,data/com.quenlow.orvane,cache,tmp,run,shots} && chmod 700 "$home/run"
  printf '{"save_dir":"%s/shots"}' "$home" > "$home/data/com.quenlow.orvane/settings.json"
  display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" ORVANE_TEST_TRANSPORT=1 PATH=/usr/bin:/bin \
    ${ORVANE_BENCH_ENV:-} ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
    taskset -c "$cores" "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$!
  port="" token=""
  for _ in $(seq 100); do read -r port token < "$home/out.txt" 2>/dev/null && break; sleep 0.2; done
  [ -n "$token" ] || { echo "the program did not start" >&2; cat "$home/err.txt" >&2; exit 1; }
}
call() { # command label JSON: the answer's body
  curl -s -X POST -H "Authorization: Bearer $token" -H "X-Orvane-Label: $2" --data "$3" "http://127.0.0.1:$port/invoke/$1"
}

# The tree's level before the work: once its PSS moved by less than 2 MB
# over 3 s (at most 40 s after the start), the mean of three samples.
settle() {
  local last=0 pss rss readers
  sleep 8
  for _ in $(seq 16); do
    read -r pss rss readers < <(tree_kb)
    [ $((pss - last)) -lt 2048 ] && [ $((last - pss)) -lt 2048 ] && break
    last=$pss
    sleep 2
  done
  local sum_p=0 sum_r=0 parts
  for _ in 1 2 3; do
    read -r pss rss readers parts < <(tree_kb)
    sum_p=$((sum_p + pss)) sum_r=$((sum_r + rss))
    sleep 0.5
  done
  rest_pss=$((sum_p / 3)) rest_rss=$((sum_r / 3)) rest_parts=$parts
  printf '  rest: tree %.1f MB PSS, %.1f MB RSS\n' "$(mb $rest_pss)" "$(mb $rest_rss)"
}

# Samples the tree into $samples ("seconds pss rss readers") every $1
# seconds from $2 (a start time) until the file $3 exists.
sample_until() {
  local every=$1 from=$2 stop=$3
  while [ ! -e "$stop" ]; do
    echo "$(since "$from") $(tree_kb)" >> "$samples"
    sleep "$every"
  done
}

put_files() { # count: that many captures into the save folder at once
  # As a save puts them there: each is moved in once written, here from a
  # folder beside it, so the moves come one right after another.
  mkdir -p "$home/staged"
  local all=("$captures"/*.png)
  cp -t "$home/staged/" "${all[@]:0:$1}"
  for shot in "$home/staged"/*.png; do mv "$shot" "$home/shots/"; done
}

largest_rise() { # from the samples: "pss_rise rss_rise readers" at their largest, in kB
  awk -v p="$rest_pss" -v r="$rest_rss" '{ if ($2 - p > mp) mp = $2 - p; if ($3 - r > mr) mr = $3 - r; if ($4 > n) n = $4 }
    END { print mp + 0, mr + 0, n + 0 }' "$samples"
}
at_largest() { # from the samples: where the tree stood at its largest PSS
  awk -v rest="$rest_parts" 'BEGIN { split(rest, r, " ") }
    $2 > most { most = $2; line = sprintf("program %+.1f/%+.1f, web %+.1f/%+.1f, recognition %.1f/%.1f", ($5 - r[1]) / 1024,
      ($6 - r[2]) / 1024, ($7 - r[3]) / 1024, ($8 - r[4]) / 1024, $9 / 1024, $10 / 1024) }
    END { printf "  at the largest PSS, MB PSS/RSS over rest: %s\n", line }' "$samples"
}

road_index() {
  echo "index: $files captures put into the save folder at once, cores $cores"
  start_program
  settle
  samples=$(mktemp) stop=$(mktemp -u)
  local t0 first_at="" last_at=""
  t0=$(now)
  sample_until 1 "$t0" "$stop" &
  local sampler=$!
  put_files "$files"
  local waited=0
  while [ "$(indexed)" -lt "$files" ] && [ "$waited" -lt 3600 ]; do
    [ -z "$first_at" ] && [ "$(indexed)" -gt 0 ] && first_at=$(since "$t0")
    sleep 0.5; waited=$((waited + 1))
  done
  last_at=$(since "$t0")
  sleep 10
  touch "$stop"; wait "$sampler"
  local after_pss after_rss
  read -r after_pss after_rss _ < <(tree_kb)
  read -r rise_pss rise_rss readers < <(largest_rise)
  printf '  largest rise while indexing: +%.1f MB PSS, +%.1f MB RSS, %d recognition processes at most (goal +120)\n' \
    "$(mb "$rise_pss")" "$(mb "$rise_rss")" "$readers"
  at_largest
  printf '  indexed %d files, %.2f files/s from the first to the last\n' "$(indexed)" \
    "$(echo "($(indexed) - 1) / ($last_at - ${first_at:-0})" | bc -l)"
  printf '  10 s after the last file: +%.1f MB PSS, +%.1f MB RSS\n' "$(mb $((after_pss - rest_pss)))" "$(mb $((after_rss - rest_rss)))"
  rm -f "$samples" "$stop"
  stop_run
}

road_burst() {
  echo "burst: $burst captures put into the save folder at once, cores $cores"
  start_program
  settle
  put_files "$burst"
  samples=$(mktemp) stop=$(mktemp -u)
  local t0
  t0=$(now)
  sample_until 0.5 "$t0" "$stop" &
  local sampler=$!
  sleep 30
  touch "$stop"; wait "$sampler"
  read -r rise_pss rise_rss readers < <(largest_rise)
  awk -v p="$rest_pss" -v r="$rest_rss" -v n="$(indexed)" -v total="$burst" '
    { t = $1; dp = ($2 - p) / 1024; dr = ($3 - r) / 1024
      if (!at5 && t >= 5) { at5 = 1; printf "  5 s after the last file: +%.1f MB PSS, +%.1f MB RSS (goal +100)\n", dp, dr }
      if (dr > 10) back = 0; else if (!back) { back = 1; back_at = t } }
    END { if (back) printf "  back within 10 MB of rest %.1f s after the last file; %d of %d files indexed in 30 s\n", back_at, n, total
          else printf "  not back within 10 MB of rest 30 s after the last file; %d of %d files indexed\n", n, total }' "$samples"
  printf '  largest rise: +%.1f MB PSS, +%.1f MB RSS, %d recognition processes at most\n' \
    "$(mb "$rise_pss")" "$(mb "$rise_rss")" "$readers"
  at_largest
  rm -f "$samples" "$stop"
  stop_run
}

road_region() {
  [ -s "$corpus/corpus.tsv" ] || bench/ocr_corpus/make.sh "$corpus" >/dev/null
  local names
  names=$(cut -f1 "$corpus/corpus.tsv")
  [ "$pictures" -gt 0 ] && names=$(echo "$names" | awk -v k="$pictures" -v n="$(echo "$names" | wc -l)" \
    'NR % int((n + k - 1) / k) == 1 || k >= n')
  [ -n "$only" ] && names=$only
  echo "region: ocr_region over the corpus's windows in $corpus, cores $cores; tesseract -l jpn+eng on a 2x enlargement beside"
  printf '  %-30s %9s %9s %9s %9s %7s %8s %8s\n' picture "rise PSS" "rise RSS" "10s PSS" "10s RSS" "back s" "ocr ms" "tes RSS"
  start_program
  local scratch rises
  rises=$(mktemp)
  scratch=$(mktemp -d)
  for name in $names; do
    local picture=$corpus/$name.png
    # Tiled from the top left corner; the tool answers 1 when it set the root.
    DISPLAY=$display display -window root "$picture" || true
    call start_ocr_region_capture_from_app main '{}' >/dev/null
    settle > /dev/null
    local size w h
    size=$(identify -format '%w %h' "$picture"); read -r w h <<< "$size"
    samples=$(mktemp) stop=$(mktemp -u)
    local t0 done_at
    t0=$(now)
    sample_until 0.1 "$t0" "$stop" &
    local sampler=$!
    call ocr_region overlay "{\"x\":0,\"y\":0,\"width\":$w,\"height\":$h}" > "$scratch/answer"
    done_at=$(since "$t0")
    # The session ends after the samples: its frozen screen and page were
    # in the tree at rest too.
    sleep 12
    touch "$stop"; wait "$sampler"
    call cancel_region_capture main '{}' >/dev/null
    read -r rise_pss rise_rss readers < <(largest_rise)
    convert "$picture" -resize 200% "$scratch/2x.png"
    local peer
    peer=$( { OMP_THREAD_LIMIT=1 /usr/bin/time -f '%M' tesseract "$scratch/2x.png" - -l jpn+eng quiet >/dev/null; } 2>&1 | tail -1)
    awk -v p="$rest_pss" -v r="$rest_rss" -v d="$done_at" -v name="$name" -v rp="$rise_pss" -v rr="$rise_rss" -v peer="$peer" '
      { t = $1 - d; dp = ($2 - p) / 1024; dr = ($3 - r) / 1024
        if (t >= 10 && !at10) { at10 = 1; p10 = dp; r10 = dr }
        if (t < 0) next
        if (dr > 10) back = 0; else if (!back) { back = 1; back_at = t } }
      END { printf "  %-30s %+8.1f %+8.1f %+8.1f %+8.1f %7s %8.0f %8.1f\n", name, rp / 1024, rr / 1024, p10, r10,
              back ? sprintf("%.1f", back_at) : "no", d * 1000, peer / 1024 }' "$samples" | tee -a "$rises"
    at_largest
    rm -f "$samples" "$stop"
  done
  local median
  median=$(awk '{print $7}' "$rises" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  awk -v median="$median" '{ n++; if ($2 > mp) mp = $2; if ($3 > mr) mr = $3; if ($4 > m10p) m10p = $4; if ($5 > m10r) m10r = $5;
         if ($6 == "no") late++; if ($8 > tes) tes = $8 }
    END { printf "  largest over %d pictures: rise +%.1f MB PSS, +%.1f MB RSS (goal +100); 10 s after +%.1f PSS, +%.1f RSS;\n", n, mp, mr, m10p, m10r
          printf "  %d not back within 10 s (goal 0); median ocr %.0f ms; tesseract peak RSS at most %.1f MB\n", late, median, tes }' "$rises"
  rm -rf "$scratch" "$rises"
  stop_run
}

captures=$(mktemp -d)
trap 'stop_run; rm -rf "$captures"' EXIT
most=$files; [ "$burst" -gt "$most" ] && most=$burst
case " $roads " in *" index "*|*" burst "*) taskset -c "$cores" "$maker" "$captures" "$most" ;; esac
echo "recognition memory, $(basename "$exe"), load $(cut -d' ' -f1-3 /proc/loadavg); rises are the tree after less the tree before"
for road in $roads; do "road_$road"; done
