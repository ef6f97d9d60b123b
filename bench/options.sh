# Sourced by a benchmark script after setting its defaults:
#   . bench/options.sh "cores recording keep" "$@"
# sets the variable of each `--name value` given (a dash in a name is an
# underscore in its variable); any other argument ends the script with
# status 2.
bench_options() {
  local known=" $1 " name
  shift
  while [ $# -gt 0 ]; do
    name=${1#--}
    name=${name//-/_}
    if [ "${1:0:2}" != "--" ] || [ "${known/ $name /}" = "$known" ]; then
      echo "unknown argument $1" >&2
      exit 2
    fi
    [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
    printf -v "$name" '%s' "$2"
    shift 2
  done
}
bench_options "$@"
