#!/usr/bin/env bash
# A GIF saved from a real recording, from outside the program, beside
# ffmpeg's palettegen/paletteuse on the same file:
#   1. the program records 10 s of a private 1920x1080 Xvfb desktop under
#      openbox (the desktop picture of bench/fixtures over a seeded photo-like
#      sky as the wallpaper, an xterm scrolling
#      output, a second xterm of still text moved across the screen);
#   2. the program exports that recording as a GIF through its command, as
#      the editor's "Save as GIF" sends it with its defaults (the whole clip,
#      10 fps, at most 720 wide), and ffmpeg makes one at the same size and
#      rate; both are pinned to the same two cores and timed from the
#      request to the file's end;
#   3. each GIF's size and SSIM against the recording: ffmpeg's ssim filter
#      over the GIF's decoded frames beside the recording sampled at the
#      same rate (fps filter) and scaled to the GIF's size (bilinear), both
#      in yuv420p; the "All" figure. The fps filter's own rounding (near)
#      gives each interval the last frame before its middle, as ffmpeg's GIF
#      takes them, while the export takes the frame at the interval's start;
#      the second SSIM line samples the recording that way (round=up), so
#      a moving window is compared at the moment each GIF shows.
#   bench/gif_export.sh [--cores A,B] [--recording FILE] [--keep DIR] [--mode recorder [--reference-fps N]]
# --recording skips step 1 and uses FILE; --keep copies the recording and
# both GIFs to DIR. --mode recorder measures the recorder's GIF format
# instead: the program records the same desktop scene with "video_format"
# "gif" while ffmpeg's x11grab takes the screen losslessly at 30 fps (or N)
# beside it as the reference, each frame stamped with the millisecond it was
# taken; each frame of the recorder's GIF is compared with the reference
# frame nearest the moment the GIF shows it (its first frame is taken some
# time before video_start answers, so of the shifts from -400 to +200 ms the
# one that matches best is taken, in 50 ms steps and then 10 ms ones), and
# ffmpeg's GIF with a palette per frame is made from the same reference
# frames; both at the GIF's size, the reference reduced with area averaging
# as the recorder reduces the screen. A reference at 10 fps, stamped on its
# own rate's grid, can be 50 ms off every GIF frame whatever the shift, and
# a window dragged 20 px a step then moves the figure run to run by more
# than the writers differ.
# ORVANE_BENCH_EXE measures another build (a copy kept from before a
# change); ORVANE_BENCH_ENV adds variables to its environment.
set -euo pipefail
cd "$(dirname "$0")/.."
first_two() { # the first two cores of a taskset list such as 0-2 or 4,6,7
  echo "$1" | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done | head -2 | paste -sd,
}
cores=$(first_two "${ORVANE_BENCH_CORES:-0-2}") recording="" keep="" mode=export reference_fps=30
. bench/options.sh "cores recording keep mode reference_fps" "$@"
fps=10 max_width=720
exe=${ORVANE_BENCH_EXE:-$PWD/build/orvane}
desktop=$PWD/bench/fixtures/desktop-1080p.png
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
for tool in Xvfb openbox xterm xdotool display convert curl ffmpeg ffprobe taskset bc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
. bench/run_teardown.sh
helpers=()
stop_helpers() { for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done; helpers=(); }
trap 'stop_helpers; stop_run' EXIT

wallpaper() { # the desktop picture's windows over a smooth photo-like sky (seeded, the same every run)
  convert -size 1920x1080 -seed 7 plasma:'#1d4e89'-'#f2a65a' -blur 0x12 \
    \( "$desktop" -alpha set -fill none -fuzz 1% -draw "color 0,0 floodfill" \) -composite "$1"
}
call() { # call COMMAND JSON: the program's answer, as a page gets it; fails on a refusal
  curl -sf -m 600 -X POST -H "Authorization: Bearer $token" -H "X-Orvane-Label: main" \
    --data "$2" "http://127.0.0.1:$port/invoke/$1"
}
now() { date +%s.%N; }

start_program() { # on a private 1920x1080 desktop, pinned to $cores
  home=$(mktemp -d)
  mkdir -p "$home"/{config,data/com.quenlow.orvane,cache,tmp,run,videos} && chmod 700 "$home/run"
  printf '{"save_dir":"%s/videos","language":"en","feedback_sound":false%s}' "$home" "${1:+,\"video_format\":\"$1\"}" > "$home/data/com.quenlow.orvane/settings.json"
  # A number the server picks itself, so it never meets another's server.
  Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$home/display" 2>/dev/null & xvfb=$!
  for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  display=:$(cat "$home/display")
  DISPLAY=$display openbox >/dev/null 2>&1 & helpers+=($!)
  wallpaper "$home/wallpaper.png"
  # It sets the root's background and answers 1 all the same.
  DISPLAY=$display display -window root "$home/wallpaper.png" || true
  env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" ORVANE_TEST_TRANSPORT=1 PATH=/usr/bin:/bin ${ORVANE_BENCH_ENV:-} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
    taskset -c "$cores" "$exe" > "$home/out.txt" 2> "$home/err.txt" & app=$!
  port="" token=""
  for _ in $(seq 150); do read -r port token < "$home/out.txt" 2>/dev/null && [ -n "$token" ] && break; sleep 0.2; done
  [ -n "$token" ] || { echo "the program did not start" >&2; tail -5 "$home/err.txt" >&2; exit 1; }
  for _ in $(seq 300); do call video_status '{}' >/dev/null 2>&1 && return; sleep 0.1; done
  echo "the program does not answer" >&2; exit 1
}

# The desktop's life during the recording: one xterm scrolls a listing line
# by line, the other, of still text, is dragged across the screen and back.
play_desktop() { # sets $still to the window to move
  DISPLAY=$display xterm -geometry 90x30+60+60 -title scrolling -e bash -c \
    'while :; do for f in /usr/share/doc/*; do ls -ld "$f"; sleep 0.04; done; done' >/dev/null 2>&1 & helpers+=($!)
  DISPLAY=$display xterm -geometry 80x24+900+500 -title still -e bash -c 'ls -l /usr/bin | head -40; sleep 600' >/dev/null 2>&1 & helpers+=($!)
  still=""
  for _ in $(seq 50); do still=$(DISPLAY=$display xdotool search --name '^still$' 2>/dev/null | head -1) && [ -n "$still" ] && break; sleep 0.1; done
}
move_across() { # 8 s: right to left in 40 steps, then back
  local window=$1 x
  for x in $(seq 900 -20 100) $(seq 100 20 900); do
    DISPLAY=$display xdotool windowmove "$window" "$x" 400 2>/dev/null || true
    sleep 0.1
  done
}

make_recording() { # sets $recording, and $started to the wall time video_start answered
  play_desktop
  sleep 1.5
  [ -n "${reference:-}" ] && start_reference
  call video_start '{}' >/dev/null || { echo "video_start refused" >&2; tail -5 "$home/err.txt" >&2; exit 1; }
  started=$(now)
  sleep 1
  [ -n "$still" ] && move_across "$still"
  sleep 1
  local path
  path=$(call video_stop '{}') || { echo "video_stop refused" >&2; exit 1; }
  [ -n "${reference:-}" ] && stop_reference
  stop_helpers
  path=${path#\"} recording=${path%\"}
}

duration_ms() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" | awk '{printf "%d", $1 * 1000}'; }
ssim_of() { # ssim_of GIF SOURCE WIDTH HEIGHT ROUNDING
  ffmpeg -hide_banner -i "$1" -i "$2" -lavfi \
    "[1:v]fps=$fps:round=$5,scale=$3:$4:flags=bilinear,format=yuv420p[r];[0:v]format=yuv420p[e];[e][r]ssim" -f null - 2>&1 |
    sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}
size_kib() { echo "scale=1; $(stat -c %s "$1") / 1024" | bc; }
frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

# The recorder's GIF mode (--mode recorder): the screen as x11grab takes it
# beside the recording, with wall-clock timestamps, kept lossless.
start_reference() {
  ffmpeg -hide_banner -loglevel error -nostdin -f x11grab -framerate "$reference_fps" -video_size 1920x1080 -i "$display" \
    -copyts -fps_mode passthrough -enc_time_base 1:1000 -c:v libx264rgb -qp 0 -preset ultrafast "$home/reference.mkv" & reference_pid=$!
  for _ in $(seq 50); do [ -s "$home/reference.mkv" ] && break; sleep 0.1; done
}
stop_reference() { kill -INT "$reference_pid" 2>/dev/null || true; wait "$reference_pid" 2>/dev/null || true; }
frame_times() { ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$1"; }
# The reference frame nearest the moment each GIF frame is shown, shifted by
# $1 s.
sampled_indices() {
  awk -v started="$started" -v shift="$1" 'NR == FNR { ref[n++] = $1; next }
    { gif[m++] = $1 }
    END {
      for (i = 0; i < m; ++i) {
        at = gif[i] + started + shift
        best = 0
        for (j = 1; j < n; ++j) if ((ref[j] - at) ^ 2 < (ref[best] - at) ^ 2) best = j
        print best
      }
    }' "$home/reference.times" "$home/gif.times"
}
sample_reference() { # sample_reference SHIFT DIR: the sampled frames as DIR/00000.png on
  rm -rf "$2" && mkdir -p "$2"
  local i=0 j
  for j in $(sampled_indices "$1"); do
    ln -s "$home/reference/$(printf %05d "$j").png" "$2/$(printf %05d "$i").png"
    i=$((i + 1))
  done
}
ssim_of_frames() { # ssim_of_frames GIF DIR: frame by frame, in order
  ffmpeg -hide_banner -i "$1" -framerate $fps -i "$2/%05d.png" -lavfi \
    "[0:v]setpts=N/($fps*TB),format=yuv420p[e];[1:v]setpts=N/($fps*TB),format=yuv420p[r];[e][r]ssim" -f null - 2>&1 |
    sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}
size_mb() { printf %.2f "$(echo "scale=3; $(stat -c %s "$1") / 1000000" | bc)"; }

try_shifts() { # sets $best and $best_shift to the best SSIM of ours over the shifts given and those before
  local shift ssim
  for shift in "$@"; do
    sample_reference "$shift" "$home/sampled"
    ssim=$(ssim_of_frames "$ours" "$home/sampled")
    if [ "$(echo "$ssim > $best" | bc)" = 1 ]; then best=$ssim best_shift=$shift; fi
  done
}

measure_recorder() {
  start_program gif
  echo "The recorder's GIF of a real desktop (cores $cores, $(basename "$exe"), load $(cut -d' ' -f1-3 /proc/loadavg))"
  reference=1
  make_recording
  local ours=$recording
  [ "${ours##*.}" = gif ] || { echo "the recording is not a GIF: $ours" >&2; exit 1; }
  read -r width height < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$ours" | tr ',' ' ')
  frame_times "$home/reference.mkv" > "$home/reference.times"
  frame_times "$ours" > "$home/gif.times"
  mkdir -p "$home/reference"
  ffmpeg -hide_banner -loglevel error -i "$home/reference.mkv" -vf "scale=$width:$height:flags=area" \
    -start_number 0 "$home/reference/%05d.png"
  best_shift="" best=0
  try_shifts $(seq -0.40 0.05 0.20)
  try_shifts $(for step in $(seq -0.04 0.01 0.04); do printf '%.2f\n' "$(echo "$best_shift + $step" | bc)"; done)
  sample_reference "$best_shift" "$home/sampled"
  local peer=$home/peer.gif
  taskset -c "$cores" ffmpeg -hide_banner -loglevel error -y -framerate $fps -i "$home/sampled/%05d.png" \
    -vf "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" "$peer"
  echo "  GIF ${width}x${height}: ours $(frames_of "$ours") frames, ffmpeg $(frames_of "$peer") of $(wc -l < "$home/reference.times") reference frames (shift ${best_shift} s; load then $(cut -d' ' -f1 /proc/loadavg))"
  line "size (MB)" "$(size_mb "$ours")" "$(size_mb "$peer")"
  line "SSIM" "$best" "$(ssim_of_frames "$peer" "$home/sampled")"
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$ours" "$home/reference.mkv" "$keep/" && cp "$peer" "$keep/ffmpeg.gif"
  fi
}
line() { printf '  %-26s ours %9s  ffmpeg %9s  ratio %.3f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"; }
if [ "$mode" = recorder ]; then
  measure_recorder
  exit 0
fi

start_program
echo "GIF from a real recording (cores $cores, $(basename "$exe"), load $(cut -d' ' -f1-3 /proc/loadavg))"
if [ -z "$recording" ]; then
  make_recording
else
  cp "$recording" "$home/videos/recording.mp4"
  recording=$home/videos/recording.mp4
fi
length=$(duration_ms "$recording")
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$recording")
echo "  recording: ${size/,/x}, $(echo "scale=2; $length / 1000" | bc) s, $(frames_of "$recording") frames"

t0=$(now)
ours=$(call video_export_gif "{\"src\":\"$recording\",\"startMs\":0,\"endMs\":$length,\"fps\":$fps,\"maxWidth\":$max_width}") ||
  { echo "video_export_gif refused" >&2; tail -5 "$home/err.txt" >&2; exit 1; }
ours_s=$(echo "$(now) - $t0" | bc -l)
ours=${ours#\"} ours=${ours%\"}
read -r width height < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$ours" | tr ',' ' ')
peer=$home/peer.gif
load_between="$(cut -d' ' -f1 /proc/loadavg)"
t0=$(now)
taskset -c "$cores" ffmpeg -hide_banner -loglevel error -y -i "$recording" \
  -vf "fps=$fps,scale=$width:$height:flags=bilinear,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$peer"
peer_s=$(echo "$(now) - $t0" | bc -l)
ours_kib=$(size_kib "$ours") peer_kib=$(size_kib "$peer")
echo "  GIF ${width}x${height} at $fps fps: ours $(frames_of "$ours") frames, ffmpeg $(frames_of "$peer") (load $load_between, then $(cut -d' ' -f1 /proc/loadavg))"
line "time (s)" "$(printf %.2f "$ours_s")" "$(printf %.2f "$peer_s")"
line "size (KiB)" "$ours_kib" "$peer_kib"
line "SSIM (fps round=near)" "$(ssim_of "$ours" "$recording" "$width" "$height" near)" "$(ssim_of "$peer" "$recording" "$width" "$height" near)"
line "SSIM (fps round=up)" "$(ssim_of "$ours" "$recording" "$width" "$height" up)" "$(ssim_of "$peer" "$recording" "$width" "$height" up)"
if [ -n "$keep" ]; then
  mkdir -p "$keep" && cp "$recording" "$ours" "$keep/" && cp "$peer" "$keep/ffmpeg.gif"
fi
