#!/bin/sh
# The terminal session one corpus xterm shows: the prompt, the commands and
# their real output. Run with its output in a file, it writes the truth.
#   session.sh files|files-ja|code-sh|code-py FOLDER [ls colour: never|always]
set -u
mode=$1
cd "$2"
colour=${3:-never}
# Fixed times and colours, out of sight of the command line shown.
ls() { command ls --time-style=+%Y-%m-%d_%H:%M --color="$colour" "$@"; }
run() {
    printf 'dana@workstation:~/reports$ %s\n' "$*"
    eval "$@"
}
case $mode in
files)
    run ls -l
    run export OUT=build/report_tool
    run 'echo "$OUT"'
    run wc -c invoice_1187.pdf quarterly_summary.xlsx
    run tail -n 2 build_log_2024-03-01.txt
    ;;
files-ja)
    run ls -l
    run 'echo "保存しました: 請求書_2024年3月.pdf"'
    run 'cat 会議メモ_v3.txt'
    ;;
code-sh) run cat build.sh ;;
code-py) run cat report.py ;;
esac
# On the screen: no cursor, and a mark that the session has drawn.
if [ -t 1 ]; then
    printf '\033[?25l'
    : > "$CORPUS_MARK"
    exec sleep 600
fi
