#!/usr/bin/env bash
# Until retyped mid-capture on a real X server (Xvfb, openbox where it is
# installed), with real clicks and keys (xdotool), one frame a second:
# - Until 5, three frames in, Until selected and 1 typed: the capture goes
#   on (1 is not entered yet); 0 typed after it and Tab: the count is 10,
#   and the capture ends with 11 files;
# - the same ended by Return, and by a click on the palette's background:
#   1 entered with frames 0 to 2 taken ends the capture as Stop Capture
#   does, with every frame taken saved.
# Screenshots of the palette mid-typing and at the end are kept.
# Usage: until_screen_test.sh <bin folder> <artifacts folder>
set -uo pipefail
bin=$(cd "$1" && pwd)
art=$2
source "$(dirname "$0")/screen_lib.sh"
start_x
start_window_manager
mkdir -p "$tmp/prefs" "$tmp/frames"

# The folder chosen, and the cue dialog of each of the three captures
# answered, by the script; the rest is the test's clicks and keys.
printf '%s\n' "type controlwindow framecount 5" "type controlwindow nameprefix tab" \
  "answer folder $tmp/frames" "click controlwindow BevelButton1" "answer ok" "answer ok" "answer ok" \
  "click controlwindow capturebutton" >"$tmp/script"
for _ in $(seq 600); do printf 'wait 200\ndump controlwindow\n'; done >>"$tmp/script"
TAVRIN_PREFS_DIR="$tmp/prefs" TAVRIN_SCRIPT="$tmp/script" TAVRIN_UPDATE_SERVER=http://127.0.0.1:9 \
  "$bin/tavrin" >"$tmp/app.out" 2>&1 &
app=$!
pids+=("$app")
within 20 shown Controls || fail "no palette"
palette=$(win Controls)

# The palette as its latest dump says: the progress, and the status line.
progress() { sed -n 's/.*ProgressBar1 .* value=\([0-9]*\) max=.*/\1/p' "$tmp/app.out" | tail -1; }
status() { sed -n 's/.*mymessage .*text="\([^"]*\)".*/\1/p' "$tmp/app.out" | tail -1; }
taken() { [ "$(progress)" -ge "$1" ] 2>/dev/null; }
says() { [ "$(status)" = "$1" ]; }
files() { ls "$tmp/frames" | grep -c "^$1[0-9]*\.tif$"; }
click() { xdotool mousemove --window "$palette" "$1" "$2" click 1; }
# Until (60,46 46x22) clicked and its text selected; then the keys given.
retype_until() {
  click 83 57
  xdotool key ctrl+a
  xdotool type --delay 50 "$1"
}

# ---- Until 5, 1 typed with frames 0 to 2 taken, then 0 and Tab ----
within 20 taken 3 || fail "no frames taken (progress '$(progress)')"
retype_until 1
at=$(progress)
within 10 taken $((at + 2)) || fail "the capture ended on the key 1 (progress $at, then '$(progress)', '$(status)')"
says "Capturing frames..." || fail "the capture ended on the key 1 ('$(status)')"
import -window "$palette" "$art/until-typing.png"
xdotool type --delay 50 0
xdotool key Tab
within 30 says Done || fail "the capture did not end ('$(status)', progress '$(progress)')"
[ "$(files tab)" = 11 ] || fail "Tab: $(files tab) files, not 11"
import -window "$palette" "$art/until-done.png"

# ---- the same ended by Return, then by a click on the background ----
for way in return background; do
  click 140 125 # Name Prefix
  xdotool key ctrl+a
  xdotool type --delay 20 "$way"
  retype_until 9
  xdotool key Return
  click 350 226 # Start Capture
  within 20 says "Capturing frames..." || fail "$way: the capture did not start ('$(status)')"
  within 20 taken 3 || fail "$way: no frames taken (progress '$(progress)')"
  retype_until 1
  at=$(progress)
  within 10 taken $((at + 1)) || fail "$way: the capture ended on the key 1 ('$(status)')"
  says "Capturing frames..." || fail "$way: the capture ended on the key 1 ('$(status)')"
  if [ "$way" = return ]; then xdotool key Return; else click 400 90; fi
  entered=$(progress)
  within 10 says Done || fail "$way: 1 entered did not end the capture ('$(status)', progress '$(progress)')"
  n=$(files "$way")
  # Ended before its count (10 frames), every frame taken saved, numbered
  # from 000 on.
  [ "$n" -ge "$entered" ] && [ "$n" -lt 10 ] || fail "$way: $n files, $entered frames taken when entered"
  [ -f "$tmp/frames/$way$(printf %03d $((n - 1))).tif" ] || fail "$way: files $(ls "$tmp/frames")"
  eval "${way}Files=$n"
done
# The background took the focus from Until: a key typed now reaches no
# field (the last dump comes after it).
xdotool type 7
marks=$(wc -l <"$tmp/app.out")
grown() { [ "$(wc -l <"$tmp/app.out")" -gt $((marks + 40)) ]; }
within 10 grown || fail "no dump after the key"
until=$(sed -n 's/.*framecount EditField .* text="\([^"]*\)".*/\1/p' "$tmp/app.out" | tail -1)
[ "$until" = 1 ] || fail "a key after the background click reached Until: '$until'"
import -window "$palette" "$art/until-background.png"
echo "ok: Until 5 retyped 10 with Tab mid-capture: 11 files; 1 entered by Return ended it with $returnFiles files," \
  "by a click on the background with $backgroundFiles"
