# Sourced by the benchmark scripts that start the program on an X server of
# their own: stop_run ends the program and the server and removes the run's
# home, and runs once more at exit.
app="" xvfb="" home=""
stop_run() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "$home" ] && rm -rf "$home"
  app="" xvfb="" home=""
}
trap stop_run EXIT
