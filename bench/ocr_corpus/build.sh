#!/bin/sh
# Builds the report tool into $OUT.
set -eu
OUT=${OUT:-build/report_tool}
CFLAGS="-O2 -Wall -Wextra"
mkdir -p "$(dirname "$OUT")"
for src in src/*.c; do
    gcc $CFLAGS -c "$src" -o "${src%.c}.o"
done
gcc -O2 -o "$OUT" src/*.o -lm
echo "built $OUT ($(stat -c %s "$OUT") bytes)"
