# Sourced by scripts/build and scripts/test: `timed NAME COMMAND...` runs the
# command and, when ORVANE_PHASES names a file, appends "NAME SECONDS EXIT" to
# it for scripts/ci-times.
timed() {
  local name=$1 start=$EPOCHREALTIME status
  shift
  "$@"
  status=$?
  if [ -n "${ORVANE_PHASES:-}" ]; then
    awk -v n="$name" -v a="$start" -v b="$EPOCHREALTIME" -v s="$status" \
      'BEGIN { printf "%s %.1f %d\n", n, b - a, s }' >>"$ORVANE_PHASES"
  fi
  return $status
}
