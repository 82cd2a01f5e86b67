#!/usr/bin/env bash
# Speech for the playback model's talkers: sentences in four languages, one
# after the other, each with espeak-ng's own pauses, as raw 8 kHz 16-bit
# mono normalised near full scale.
#   make-talk.sh OUTPUT
set -euo pipefail
OUT=$1
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
: >"$TMP/talk.raw"
while IFS='|' read -r voice text; do
  # Through espeak-ng's output: it cuts the name given to -w at 199 bytes.
  espeak-ng -v "$voice" -s 150 --stdout "$text" >"$TMP/one.wav"
  sox -R -D "$TMP/one.wav" -r 8000 -c 1 -b 16 -e signed-integer -t raw "$TMP/one.raw" norm -3
  cat "$TMP/one.raw" >>"$TMP/talk.raw"
done <<'TEXT'
en|Pelvane carries the voice of a call between two peers. Every packet holds sixteen frames of speech, and the other side plays them in order.
es|La llamada sigue aunque la red se detenga un momento. Hablamos despacio, sin prisa, y nos oímos bien.
de|Die Verbindung hält die Pakete manchmal fest. Dann kommen sie alle auf einmal, und nichts geht verloren.
zh|我们的电话很清楚。请你慢慢地说，我听得见。
TEXT
mv "$TMP/talk.raw" "$OUT"
