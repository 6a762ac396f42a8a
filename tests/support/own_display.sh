#!/usr/bin/env bash
# Runs one end-to-end test program on an X display of its own: programs run side by side never take the
# window focus, the active window or the keyboard from each other (the hot keys live only while the main
# window is active). Xvfb picks a free display itself and says which (-displayfd), so two starts at once
# never race for one number.
set -u
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
number=
read -r -t 60 number <"$dir/display"
if [ -z "$number" ]; then
  echo "own_display: Xvfb did not start:"
  cat "$dir/xvfb.log"
  kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
