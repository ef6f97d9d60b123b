#!/usr/bin/env bash
# Every figure timed from outside the program beside its peer, from one run:
# each benchmark below in turn, its lines as it prints them. Each one starts
# its own X servers and pins ours and the peer to the same cores
# (ORVANE_BENCH_CORES, 0-2 unless set), so the two meet the machine alike.
#   bench/outside.sh            (build first: scripts/build)
set -uo pipefail
cd "$(dirname "$0")/.."
export ORVANE_BENCH_CORES=${ORVANE_BENCH_CORES:-0-2}
echo "outside figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
run() {
  echo
  echo "== $*"
  "$@" || { echo "   ($1 ended with status $?)"; status=1; }
}
run bench/idle_cpu.sh
# The overlay's peer is asked over the session bus.
# Then its first session after each of 12 starts, the key 1, 3 and 6 s after
# the start: black and windows of ours before the overlay's first frame, and
# the first session against the fifth, beside flameshot's first session
# after a fresh daemon.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  run build/bench_overlay_glass
  run env ORVANE_BENCH_FIRST=${ORVANE_BENCH_FIRST:-12} build/bench_overlay_glass
else
  run dbus-run-session -- build/bench_overlay_glass
  run env ORVANE_BENCH_FIRST=${ORVANE_BENCH_FIRST:-12} dbus-run-session -- build/bench_overlay_glass
fi
# A full-screen grab to a PNG file beside scrot, maim, import and flameshot:
# a fixed desktop screenshot shown on the screen, then the drawn desktop.
run env -u DISPLAY scripts/with-display dbus-run-session -- build/bench_screen_grab bench/fixtures/desktop-1080p.png
run env -u DISPLAY scripts/with-display dbus-run-session -- build/bench_screen_grab
# The heal through the command on photographs beside Telea.
run build/bench_heal 1
# A GIF saved from a 10 s recording of a desktop beside ffmpeg's
# palettegen/paletteuse: time, size and SSIM, on two cores.
run bench/gif_export.sh
# Text recognition over real windows (xterm, LibreOffice, Chromium, GTK
# dialogs) beside tesseract on a 2x enlargement, on the same cores.
run taskset -c "$ORVANE_BENCH_CORES" build/bench_ocr_figures corpus
# The index over a save folder of 2,000 PNGs on 4 cores: memory, rate, exit.
run bench/library_index.sh
# The recognising roads' memory as rises of the tree over its rest: the
# index of 500 captures, a burst of 50, a region's recognition of each
# corpus window beside the tesseract command line's peak.
run bench/recognition_memory.sh --cores "$ORVANE_BENCH_CORES"
# A recording's sound against its picture over 120 s beside ffmpeg x11grab +
# pulse on the same flashes and beeps, both on two of the cores.
run env ORVANE_BENCH_CORES=0,1 build/bench_av_sync 120
exit $status
