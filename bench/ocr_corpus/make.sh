#!/usr/bin/env bash
# Renders the recognition corpus of real windows, each with the text it
# shows: xterm sessions (file lists, code; English and Japanese; light and
# dark; 9 to 16 px), LibreOffice documents, Chromium pages, and a GTK file
# chooser and message dialog of our own (dialogs.c), on a private Xvfb with
# openbox. The truth is the text put in: a session's own output, a source
# file, the lines a page or document is made from.
#   bench/ocr_corpus/make.sh OUT
# writes OUT/NAME.png, OUT/NAME.txt and OUT/corpus.tsv (name, kind, script
# per line; kind: terminal code document web dialog chooser; script:
# english japanese mixed). Needs xterm, chromium, soffice, pdftoppm, Xvfb, openbox,
# xdotool, ImageMagick, gcc and GTK 3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "${1:?usage: make.sh OUT}")
mkdir -p "$out"
: > "$out/corpus.tsv"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC NO_AT_BRIDGE=1 GTK_THEME=
mkdir -p "$HOME"
unset GTK_THEME

add() { # name kind script: the picture and truth are in $out already
    printf '%s\t%s\t%s\n' "$1" "$2" "$3" >> "$out/corpus.tsv"
}

# --- the folders the sessions and the chooser show -------------------------
# Every file has a fixed size and time, so ls and the chooser show the same
# thing on each run.
make_folder() { # folder tsv
    mkdir -p "$1"
    local minute=0 name size
    while IFS=$'\t' read -r name size; do
        if [ "$size" = 0 ]; then mkdir -p "$1/$name"; else truncate -s "$size" "$1/$name"; fi
        minute=$((minute + 4))
        touch -d "2024-03-01 09:$(printf %02d $minute)" "$1/$name"
    done < "$2"
}
make_folder "$HOME/reports" "$here/files.tsv"
printf '%s\n' 'gcc -O2 -Wall -c src/report.c -o src/report.o' \
    'gcc -O2 -o build/report_tool src/report.o -lm' > "$HOME/reports/build_log_2024-03-01.txt"
cp "$here/build.sh" "$here/report.py" "$HOME/reports/"
touch -d "2024-03-01 10:02" "$HOME/reports/build_log_2024-03-01.txt" "$HOME/reports/build.sh" "$HOME/reports/report.py"
make_folder "$HOME/reports-ja" "$here/files-ja.tsv"
printf '%s\n' '来週の会議: 4月15日 10:00' '議題: 売上レポート_Q1 の確認' > "$HOME/reports-ja/会議メモ_v3.txt"
touch -d "2024-03-01 10:02" "$HOME/reports-ja/会議メモ_v3.txt"

# --- the X server ----------------------------------------------------------
display=
for n in $(seq 140 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The window titled $1 as it stands on the screen, without its frame, as a
# PNG at $2.
grab() {
    local id
    id=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    import -window "$id" "$2"
}

# --- xterm -----------------------------------------------------------------
# name kind script mode folder px theme cols rows
terminal() {
    local name=$1 kind=$2 script=$3 mode=$4 folder=$5 px=$6 theme=$7 cols=$8 colour=never fg=black bg=white
    [ "$theme" = dark ] && { colour=always fg='#d3d7cf' bg='#1e1e1e'; }
    sh "$here/session.sh" "$mode" "$folder" > "$out/$name.txt"
    # Every line on the screen, and one for the empty prompt line under them.
    local rows=$(($(wc -l < "$out/$name.txt") + 1))
    export CORPUS_MARK=$work/$name.drawn
    xterm -T "$name" -geometry "${cols}x${rows}+0+0" -u8 +sb -b 6 -fg "$fg" -bg "$bg" \
        -fa "DejaVu Sans Mono:pixelsize=$px" -fd "IPAGothic:pixelsize=$px" \
        -xrm 'XTerm*cursorBlink: false' -e sh "$here/session.sh" "$mode" "$folder" "$colour" &
    local pid=$!
    for _ in $(seq 100); do [ -e "$CORPUS_MARK" ] && break; sleep 0.1; done
    sleep 0.5
    grab "$name" "$out/$name.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    add "$name" "$kind" "$script"
}
terminal terminal-files-9px-light terminal english files "$HOME/reports" 9 light 84
terminal terminal-files-11px-dark terminal english files "$HOME/reports" 11 dark 84
terminal terminal-files-13px-light terminal english files "$HOME/reports" 13 light 84
terminal terminal-files-16px-dark terminal english files "$HOME/reports" 16 dark 84
terminal terminal-files-ja-12px-light terminal mixed files-ja "$HOME/reports-ja" 12 light 76
terminal terminal-files-ja-15px-dark terminal mixed files-ja "$HOME/reports-ja" 15 dark 76
terminal code-shell-10px-dark code english code-sh "$HOME/reports" 10 dark 72
terminal code-shell-14px-light code english code-sh "$HOME/reports" 14 light 72
terminal code-python-12px-light code english code-py "$HOME/reports" 12 light 72
terminal code-python-16px-dark code english code-py "$HOME/reports" 16 dark 72

# --- GTK dialogs -----------------------------------------------------------
gcc -o "$work/dialogs" "$here/dialogs.c" $(pkg-config --cflags --libs gtk+-3.0)
# name kind script truth-file args...
dialog() {
    local name=$1 kind=$2 script=$3 truth=$4
    shift 4
    # From home, so the chooser's sidebar holds no folder of where it ran.
    (cd "$HOME" && exec "$work/dialogs" "$@") >/dev/null 2>&1 &
    local pid=$!
    local title=$([ "$1" = chooser ] && echo "Open File" || echo "$4")
    xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null
    sleep 1.5
    grab "$title" "$out/$name.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    cp "$truth" "$out/$name.txt"
    add "$name" "$kind" "$script"
}
# What the chooser shows of a folder: its sidebar, its path, the columns, a
# row per entry in code point order (a size as GLib writes it, a type as
# shared-mime-info names it, the date), and its buttons.
chooser_truth() { # folder
    printf '%s\n' Recent Home Desktop "Other Locations" home "$(basename "$1")" "Name Size Type Modified"
    (cd "$1" && for name in *; do
        if [ -d "$name" ]; then echo "$name"; else echo "$name $(stat -c %s "$name")"; fi
    done) | LC_ALL=C sort | awk '
        function type(name) {
            if (name ~ /\.xlsx$/) return "Spreadsheet"
            if (name ~ /\.(pdf|odt)$/) return "Document"
            if (name ~ /\.jpg$/) return "Image"
            if (name ~ /\.sh$/) return "Program"
            return "Text"
        }
        NF == 1 { print $1 " 1 Mar 2024"; next }
        {
            size = $2 < 1000 ? $2 " bytes" : $2 < 1000000 ? sprintf("%.1f kB", $2 / 1000) : sprintf("%.1f MB", $2 / 1000000)
            print $1 " " size " " type($1) " 1 Mar 2024"
        }'
    printf '%s\n' Cancel Open
}
chooser_truth "$HOME/reports" > "$work/chooser-files.txt"
chooser_truth "$HOME/reports-ja" > "$work/chooser-files-ja.txt"
dialog chooser-files-light chooser english "$work/chooser-files.txt" chooser "DejaVu Sans 9" light "$HOME/reports"
dialog chooser-files-dark chooser english "$work/chooser-files.txt" chooser "DejaVu Sans 11" dark "$HOME/reports"
dialog chooser-files-ja-light chooser mixed "$work/chooser-files-ja.txt" chooser "DejaVu Sans 10" light "$HOME/reports-ja"
message_en=("Replace File" 'A file named "invoice_1187.pdf" already exists. Do you want to replace it?'
    'The file already exists in "reports_2024". Replacing it will overwrite its contents.' "_Replace")
message_ja=("ファイルの置き換え" '「請求書_2024年3月.pdf」という名前のファイルはすでに存在します。置き換えますか？'
    '置き換えると、元のファイルの内容は失われます。' "置き換える(_R)")
truth_of() { printf '%s\n' "$2" "$3" Cancel "${4//_/}" > "$work/$5.txt"; echo "$work/$5.txt"; }
dialog dialog-replace-light dialog english "$(truth_of "${message_en[@]}" en)" message "DejaVu Sans 10" light "${message_en[@]}"
dialog dialog-replace-dark dialog english "$(truth_of "${message_en[@]}" en)" message "Liberation Sans 12" dark "${message_en[@]}"
dialog dialog-replace-ja-light dialog japanese "$(truth_of "${message_ja[@]}" ja)" message "IPAPGothic 11" light "${message_ja[@]}"

# --- Chromium pages --------------------------------------------------------
escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }
# name script px theme title body-builder source
page() {
    local name=$1 script=$2 px=$3 theme=$4 title=$5 build=$6 source=$7 fg='#1f2328' bg='#ffffff' panel='#f6f8fa'
    [ "$theme" = dark ] && { fg='#e6edf3'; bg='#0d1117'; panel='#161b22'; }
    {
        printf '<!doctype html><meta charset="utf-8"><style>body{margin:16px;background:%s;color:%s;' "$bg" "$fg"
        printf 'font:%spx "DejaVu Sans","IPAGothic",sans-serif}td,th{padding:3px 18px 3px 0;text-align:left}' "$px"
        printf 'pre{background:%s;padding:8px;font:%spx "DejaVu Sans Mono","IPAGothic",monospace}</style>' "$panel" "$px"
        printf '<h3>%s</h3>' "$(escape <<< "$title")"
        "$build" < "$source"
    } > "$work/$name.html"
    { echo "$title"; "${build}_truth" < "$source"; } > "$out/$name.txt"
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=760,420 \
        --user-data-dir="$work/chromium" --screenshot="$out/$name.png" "file://$work/$name.html" >/dev/null 2>&1
    add "$name" web "$script"
}
file_table() { echo '<table><tr><th>Name</th><th>Size</th><th>Modified</th></tr>'; while IFS=$'\t' read -r n s; do
    printf '<tr><td>%s</td><td>%s bytes</td><td>2024-03-01</td></tr>' "$(escape <<< "$n")" "$s"; done; echo '</table>'; }
file_table_truth() { echo 'Name Size Modified'; while IFS=$'\t' read -r n s; do echo "$n $s bytes 2024-03-01"; done; }
settings_list() { echo '<table>'; while IFS=$'\t' read -r k v; do
    printf '<tr><td>%s</td><td><b>%s</b></td></tr>' "$(escape <<< "$k")" "$(escape <<< "$v")"; done; echo '</table>'; }
settings_list_truth() { while IFS=$'\t' read -r k v; do echo "$k $v"; done; }
code_block() { echo '<pre>'; escape; echo '</pre>'; }
code_block_truth() { cat; }
page web-files-12px-light english 12 light "Files in reports" file_table "$here/files.tsv"
page web-files-14px-dark english 14 dark "Files in reports" file_table "$here/files.tsv"
page web-settings-13px-light english 13 light "Capture settings" settings_list "$here/settings-en.tsv"
page web-settings-ja-14px-dark mixed 14 dark "キャプチャの設定" settings_list "$here/settings-ja.tsv"
page web-files-ja-13px-light mixed 13 light "共有フォルダ" file_table "$here/files-ja.tsv"
page web-code-11px-dark english 11 dark "build.sh" code_block "$here/build.sh"
page web-code-15px-light english 15 light "report.py" code_block "$here/report.py"

# --- LibreOffice documents -------------------------------------------------
# name script pt theme source
document() {
    local name=$1 pt=$3 fg='#000000' bg='#ffffff'
    [ "$4" = dark ] && { fg='#e8e8e8'; bg='#202124'; }
    sed -e "s/@PT@/$pt/g" -e "s/@FG@/$fg/g" -e "s/@BG@/$bg/g" "$here/document.fodt.in" | sed '/@BODY@/,$d' > "$work/docs/$name.fodt"
    escape < "$5" | sed -e 's|^|<text:p>|' -e 's|$|</text:p>|' >> "$work/docs/$name.fodt"
    sed '1,/@BODY@/d' "$here/document.fodt.in" >> "$work/docs/$name.fodt"
    cp "$5" "$out/$name.txt"
    add "$name" document "$2"
}
mkdir -p "$work/docs"
document document-en-7pt-light english 7 light "$here/document-en.txt"
document document-en-10pt-dark english 10 dark "$here/document-en.txt"
document document-en-12pt-light english 12 light "$here/document-en.txt"
document document-ja-9pt-light japanese 9 light "$here/document-ja.txt"
document document-ja-12pt-dark japanese 12 dark "$here/document-ja.txt"
document document-mixed-8pt-light mixed 8 light "$here/document-mixed.txt"
document document-mixed-11pt-dark mixed 11 dark "$here/document-mixed.txt"
# LibreOffice lays the pages out and writes them as PDF (its PNG export
# needs the drawing filters, which a headless install lacks); the page is
# shown at 96 dpi, as an office program shows it at 100 %.
soffice -env:UserInstallation="file://$work/office" --headless --convert-to pdf --outdir "$work/docs" "$work"/docs/*.fodt >/dev/null 2>&1
for fodt in "$work"/docs/*.fodt; do
    name=$(basename "$fodt" .fodt)
    pdftoppm -r 96 -png -singlefile "$work/docs/$name.pdf" "$work/docs/$name"
    cp "$work/docs/$name.png" "$out/$name.png"
done
echo "corpus: $(wc -l < "$out/corpus.tsv") pictures in $out"
