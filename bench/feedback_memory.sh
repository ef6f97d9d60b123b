#!/usr/bin/env bash
# Prints the proportional set size (PSS) of the program's whole process tree
# (the program and its WebKit processes) after start, once every helper
# window has been made (main, overlay, flash, shot toast, countdown), after a
# first capture and after ten more full-screen captures with flash, sound and
# toast. Each run starts the program afresh on its own Xvfb; with several runs
# the summary shows each figure's median and the spread, split by process
# (program, web, network), so one noisy run does not decide. Beside PSS it
# shows each process's "heap": its anonymous and shared-memory pages (PSS of
# those). The library pages in PSS move whenever other programs on the
# machine map the same WebKit libraries; the heap does not, so growth shows
# there first. A second line per sample, "tree", counts every page mapped
# from a file once for the whole tree (from the page frame numbers, so it
# needs root) plus the heap: what the tree costs where nothing else maps its
# libraries, split by the files' kind (WebKit, ICU, GL, fonts, other). Needs
# build/orvane, Xvfb, curl and bc.
#   bench/feedback_memory.sh [--runs N] [--captures N] [--settle S] [--gap S] [--quiet S] [--settings JSON] [--before COMMAND] [--command COMMAND] [--seed N]
# --quiet is how long after the last capture the last sample is taken (20 s):
# what the tree keeps once the captures' work (their text recognition
# included) is done.
# --settings adds fields to the settings the program starts with, e.g.
# '"feedback_thumbnail":false' to leave the toast out, to find which page grows;
# --before runs a command once the program has started, e.g. hide_main_to_tray;
# --command replaces the capture, e.g. with get_library_rev for an idle control run.
# ORVANE_BENCH_ENV adds variables to the program's environment, e.g.
# JSC_collectContinuously=1 to have the engine collect garbage all the time,
# which tells garbage not yet collected apart from memory kept alive.
# --seed puts N older pictures (1920x1080, desktop-like) in the capture folder
# before start, so the library's first screen is full from the start and each
# capture pushes one card out of view: growth then is what the grid keeps
# beyond the cards it shows, not the cost of showing more cards.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3 captures=10 settle=8 gap=3 quiet=20 extra="" before="" command=capture_full_screen_from_app seed=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --captures) captures=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --gap) gap=$2; shift 2 ;;
    --quiet) quiet=$2; shift 2 ;;
    --settings) extra=",$2"; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --command) command=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    [0-9]*) settle=$1; shift ;; # the former single argument
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
exe=${ORVANE_BENCH_EXE:-$PWD/build/orvane} # another build to measure, e.g. a copy kept from before a change
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
for tool in Xvfb curl bc; do command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
results=$(mktemp)
. bench/run_teardown.sh
trap 'stop_run; rm -f "$results"' EXIT

. bench/process_tree.sh
kind() { # which of the program's processes this is
  local cmd
  cmd=$(tr '\0' ' ' < /proc/"$1"/cmdline 2>/dev/null || true)
  case $cmd in
    *WebKitWebProcess*) echo web ;;
    *WebKitNetworkProcess*) echo network ;;
    "$exe"*) echo program ;;
    *) echo other ;;
  esac
}
sample() { # run phase: "run phase figure kB" lines to $results, and one line to show
  local run=$1 phase=$2
  local -A pss=([program]=0 [web]=0 [network]=0 [other]=0) heap=([program]=0 [web]=0 [network]=0 [other]=0)
  local shm=0 members=()
  for p in $(tree "$app"); do
    local k a b c
    k=$(kind "$p") members+=("$k:$p")
    read -r a b c < <(awk '/^Pss:/ {p = $2} /^Pss_(Anon|Shmem):/ {h += $2} /^Pss_Shmem:/ {s = $2}
      END {print p + 0, h + 0, s + 0}' /proc/"$p"/smaps_rollup 2>/dev/null || echo "0 0 0")
    pss[$k]=$((pss[$k] + ${a:-0})) heap[$k]=$((heap[$k] + ${b:-0})) shm=$((shm + ${c:-0}))
  done
  local total=$((pss[program] + pss[web] + pss[network] + pss[other]))
  local heaps=$((heap[program] + heap[web] + heap[network] + heap[other]))
  for k in program web network; do
    echo "$run $phase $k ${pss[$k]}" >> "$results"
    echo "$run $phase heap-$k ${heap[$k]}" >> "$results"
  done
  echo "$run $phase total $total" >> "$results"
  echo "$run $phase heap-total $heaps" >> "$results"
  mb() { echo "$1/1024" | bc -l; }
  printf '  %-10s PSS program %6.1f  web %6.1f  network %5.1f  total %6.1f MB | heap program %5.1f  web %5.1f  total %6.1f MB (shared memory %4.1f)\n' \
    "$phase" "$(mb "${pss[program]}")" "$(mb "${pss[web]}")" "$(mb "${pss[network]}")" "$(mb "$total")" \
    "$(mb "${heap[program]}")" "$(mb "${heap[web]}")" "$(mb "$heaps")" "$(mb "$shm")"
  RESULTS=$results tree_figures "$run" "$phase" "${members[@]}"
}

tree_figures() { # run phase kind:pid ...: the tree's own cost, independent of other programs
  # Every physical page mapped from a file counts once for the whole tree,
  # however many of the tree's processes map it and whatever else on the
  # machine maps it too (from the page frame numbers in /proc/<pid>/pagemap,
  # readable as root); a page shared by k of the tree's processes goes 1/k to
  # each. Anonymous and shared-memory pages count as their PSS. The sum is
  # what the tree costs on a machine where nothing else maps its libraries.
  python3 - "$@" <<'PY'
import os, struct, sys
run, phase, procs = sys.argv[1], sys.argv[2], [a.split(":") for a in sys.argv[3:]]
page = os.sysconf("SC_PAGE_SIZE")
def klass(path):
    name = os.path.basename(path)
    if "webkit2gtk" in name or "javascriptcoregtk" in name or "/webkit2gtk" in path: return "webkit"
    if name.startswith("libicu"): return "icu"
    if path.startswith("/usr/share/fonts") or "fontconfig" in path or name.endswith((".ttf", ".otf", ".ttc", ".pcf.gz")): return "fonts"
    if any(t in name for t in ("LLVM", "gallium", "_dri.so", "libGL", "libEGL", "libgbm", "libglapi", "libdrm", "libepoxy", "libvulkan", "swrast")): return "gl"
    if path.startswith("/usr/lib/locale") or name.endswith(".cache") or path.startswith("/usr/share"): return "data"
    return "libs"
owners = {}   # frame -> set of (kind, pid)
frame_class = {}
anon = {}     # (kind, pid) -> anonymous + shared-memory PSS, kB
for kind, pid in procs:
    key = (kind, pid)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            anon[key] = sum(int(l.split()[1]) for l in f if l.startswith(("Pss_Anon:", "Pss_Shmem:")))
        maps = [l.split(None, 5) for l in open(f"/proc/{pid}/maps")]
        pm = open(f"/proc/{pid}/pagemap", "rb")
    except OSError:
        continue
    with pm:
        for m in maps:
            if len(m) < 6: continue
            path = m[5].strip()
            # memfd, /dev/shm and SysV segments are shared memory, counted by PSS above
            if not path.startswith("/") or path.startswith(("/memfd:", "/dev/", "/SYSV")) or path.endswith("(deleted)"): continue
            lo, hi = (int(x, 16) for x in m[0].split("-"))
            n = (hi - lo) // page
            pm.seek(lo // page * 8)
            data = pm.read(n * 8)
            cls = klass(path)
            for (e,) in struct.iter_unpack("Q", data):
                # present and a file page: a copied-on-write page of a private
                # file mapping is anonymous and already in Pss_Anon
                if e >> 63 and (e >> 61) & 1:
                    pfn = e & ((1 << 55) - 1)
                    if pfn == 0: raise SystemExit("pagemap shows no frame numbers: run as root")
                    owners.setdefault(pfn, set()).add(key)
                    frame_class[pfn] = cls
kb = page / 1024
per = {k: float(v) for k, v in anon.items()}
classes = {}
for pfn, who in owners.items():
    for key in who: per[key] = per.get(key, 0) + kb / len(who)
    classes[frame_class[pfn]] = classes.get(frame_class[pfn], 0) + kb
kinds = {}
for (kind, _), v in per.items(): kinds[kind] = kinds.get(kind, 0) + v
total = sum(kinds.values())
with open(os.environ["RESULTS"], "a") as out:
    for k in ("program", "web", "network"):
        out.write(f"{run} {phase} tree-{k} {kinds.get(k, 0):.0f}\n")
    out.write(f"{run} {phase} tree-total {total:.0f}\n")
    for c in ("webkit", "icu", "gl", "fonts", "data", "libs"):
        out.write(f"{run} {phase} file-{c} {classes.get(c, 0):.0f}\n")
mb = lambda v: v / 1024
print("  %-10s tree program %6.1f  web %6.1f  network %5.1f  total %6.1f MB | files once: %s" % (
    "", mb(kinds.get("program", 0)), mb(kinds.get("web", 0)), mb(kinds.get("network", 0)), mb(total),
    "  ".join("%s %.1f" % (c, mb(classes.get(c, 0))) for c in ("webkit", "icu", "gl", "fonts", "data", "libs"))))
PY
}

seed_pictures() { # folder count: desktop-like PNGs, each a little different, an hour old
  python3 - "$1" "$2" <<'PY'
import os, struct, sys, time, zlib
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
w, h = 1920, 1080
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
for i in range(count):
    rows = []
    for y in range(h):
        band = (y // 40 + i) % 7
        base = bytes((30 + band * 20, 40 + (i * 37) % 160, 90 + band * 10)) * (w // 2)
        text = bytes(((x * 7 + y * 3 + i) % 251 for x in range(w // 2 * 3))) if (y // 12) % 3 == 0 else base
        rows.append(b"\0" + base + text)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    path = os.path.join(folder, "seed_%03d.png" % i)
    with open(path, "wb") as f:
        f.write(png)
    old = time.time() - 3600 + i
    os.utime(path, (old, old))
PY
}

one_run() {
  local run=$1
  home=$(mktemp -d)
  mkdir -p "$home"/{config,data/com.quenlow.orvane,cache,tmp,run} && chmod 700 "$home/run"
  printf '{"feedback_flash":true,"feedback_sound":true,"save_dir":"%s/shots"%s}' "$home" "$extra" \
    > "$home/data/com.quenlow.orvane/settings.json"
  [ "$seed" -eq 0 ] || seed_pictures "$home/shots" "$seed"
  local display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" ORVANE_TEST_TRANSPORT=1 PATH=/usr/bin:/bin ${ORVANE_BENCH_ENV:-} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
    "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$!
  local port="" token=""
  for _ in $(seq 100); do read -r port token < "$home/out.txt" 2>/dev/null && break; sleep 0.2; done
  [ -n "$token" ] || { echo "run $run: the program did not start" >&2; cat "$home/err.txt" >&2; exit 1; }
  call() { curl -s -X POST -H "Authorization: Bearer $token" -H 'X-Orvane-Label: main' --data '{}' \
    "http://127.0.0.1:$port/invoke/$1" >/dev/null; }
  echo "run $run of $runs (load $(cut -d' ' -f1-3 /proc/loadavg))"
  [ -z "$before" ] || call "$before"
  sleep "$settle"
  sample "$run" start
  # The first capture makes what every later one reuses (the flash's and the
  # toast's surfaces, the codecs); the growth that counts is over the ones after it.
  call "$command"; sleep "$gap"
  sample "$run" first
  for i in $(seq "$captures"); do
    call "$command"; sleep "$gap"
    sample "$run" "capture$i"
  done
  sleep 2
  sample "$run" after
  sleep "$quiet"
  sample "$run" quiet
  stop_run
}

for run in $(seq "$runs"); do one_run "$run"; done

# The summary: per phase and process, the median over the runs and the
# smallest and largest figure; then each run's growth over the captures.
echo
echo "median over $runs run(s), MB [min–max]; load now $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-13s %-22s %-22s %-22s %-22s\n' "" "after start" "after one capture" "after $captures more" "${quiet} s later"
for k in program web network total heap-program heap-web heap-total tree-program tree-web tree-network tree-total \
    file-webkit file-icu file-gl file-fonts file-data file-libs; do
  line=$(printf '  %-13s' "$k")
  for phase in start first after quiet; do
    cell=$(awk -v k="$k" -v ph="$phase" '$2 == ph && $3 == k {print $4}' "$results" | sort -n |
      awk '{v[NR] = $1} END {
        if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f [%.1f–%.1f]", m / 1024, v[1] / 1024, v[NR] / 1024 }')
    line+=$(printf ' %-22s' "$cell")
  done
  echo "$line"
done
for k in program web total heap-program heap-web heap-total tree-web tree-total; do
  growth=$(awk -v k="$k" '$3 == k && $2 == "first" {f[$1] = $4} $3 == k && $2 == "after" {a[$1] = $4}
    END { for (r in a) printf "%.1f\n", (a[r] - f[r]) / 1024 }' "$results" | sort -n | tr '\n' ' ')
  median=$(echo "$growth" | tr ' ' '\n' | grep -v '^$' |
    awk '{v[NR] = $1} END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%+.1f", m }')
  printf 'growth over the %s captures after the first, %-13s median %s MB (runs: %s)\n' "$captures" "$k:" "$median" "$growth"
done
