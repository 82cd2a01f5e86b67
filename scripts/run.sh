#!/usr/bin/env bash
# Runs Pelvane under Wine against a local test relay with the demo accounts
# (alice@pelvane.test, bob@pelvane.test, carol@pelvane.test, dave@pelvane.test;
# every password is "demo"). Installs and builds whatever is missing first.
#
#   scripts/run.sh [NAME]
#
# NAME (default "first") is the installation: its own folder under build/run
# and its own Wine prefix, so its own settings, pad and device identity, and
# its own media port. Run the script again with another name, while the
# first runs, for a second user on the same relay; run with the name of an
# installation that runs already, it says so and leaves that one running.
# The relay is started on 127.0.0.1:20015 unless one is already listening
# there; it stays while any of these scripts runs, and the last one to end
# ends it. Where no sound server answers, an installation gets one of null
# devices of its own while it runs. Without a DISPLAY the program runs on a
# virtual display of its own.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
NAME=${1:-first}
case "$NAME" in *[!A-Za-z0-9_-]*|'') echo "run.sh: NAME takes letters, digits, - and _ only" >&2; exit 2;; esac

RUN=$ROOT/build/run
HERE=$RUN/$NAME
INSTALL=$HERE/install
mkdir -p "$INSTALL" "$RUN/relay"

# The script's locks are file descriptors 7 (its sound server), 8 (its
# installation) and 9 (the relay). Whatever may outlive the script runs
# without them, so that each is let go as the script ends, however it ends
# (a process started in the background is started without them itself).
unlocked() { "$@" 7>&- 8>&- 9>&-; }

# One script per installation: a second one finds it running and leaves it
# alone, before it starts or builds anything; so it does with a program of
# the installation whose script was killed.
program_runs() {
  local p comm
  for p in /proc/[0-9]*; do
    comm=
    read -r comm 2>/dev/null <"$p/comm" || true
    [ "$comm" = Pelvane.exe ] &&
      tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$HERE/prefix" && return 0
  done
  return 1
}
exec 8>>"$HERE/running.lock"
if ! flock -n 8 || program_runs; then
  shown=$(cat "$HERE/display" 2>/dev/null || true)
  echo "[run] installation $NAME is running already, started by another scripts/run.sh${shown:+ on display $shown};" \
       "it is left running. For a second user, run another NAME beside it."
  exit 0
fi
rm -f "$HERE/display"

unlocked bash scripts/setup.sh
# The build this machine runs: the PE32 product where 32-bit code runs, else
# the PE32+ build of the same sources. A crash of the program may bring up
# Wine's debugger here.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source scripts/env.sh
source scripts/installation.sh
BASE_PREFIX=$WINEPREFIX
echo "[run] $PELVANE_BUILD_NAME: $PELVANE_ARCH_REASON"
# A first build takes minutes: its progress shows, the compilers' words do not.
progress() { grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)' || true; }
echo "[run] building the test relay and Pelvane"
unlocked cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
unlocked cmake --build build/native --target test_relay -j"$(nproc)" | progress
unlocked pelvane_configure_win
unlocked cmake --build "$PELVANE_WIN_BUILD" --target Pelvane install_config -j"$(nproc)" | progress

BIN=$PELVANE_WIN_BUILD/bin
# Without its debugging symbols: a quarter of the size.
"$PELVANE_TRIPLET-strip" -o "$INSTALL/Pelvane.exe" "$BIN/Pelvane.exe"
for d in dat sounds pics; do mkdir -p "$INSTALL/$d"; cp -r "$BIN/$d/." "$INSTALL/$d/"; done

export WINEPREFIX=$HERE/prefix
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # A prefix of its own: its own machine GUID, so its own device identity.
  python3 -c "import sys; sys.path.insert(0, '$ROOT/tests/integration'); from harness import make_prefix; make_prefix('$BASE_PREFIX', '$WINEPREFIX')"
fi

# Only this installation's script uses its prefix: ending the prefix's Wine
# server ends what this script started there, and nothing of another.
trap pelvane_wine_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Every running script holds the relay's lock shared; the relay's keeper
# waits for it alone, so the relay ends when the last script has ended. The
# keeper starts the relay itself: an interruption at any moment leaves no
# relay without its keeper.
listening() { (exec 3<>/dev/tcp/127.0.0.1/20015) 2>/dev/null; }
LOCK=$RUN/relay/users.lock
exec 9>>"$LOCK"
flock -s 9
if ! listening; then
  setsid sh -c '
    "$1" --port 20015 --enrol-file "$2/enrolled.txt" --log "$2/relay.log" --lifetime 28800 &
    relay=$!
    exec 5>>"$3"
    flock -x 5
    kill $relay 2>/dev/null
    wait $relay' \
    - "$ROOT/build/native/bin/test_relay" "$RUN/relay" "$LOCK" >/dev/null 2>&1 </dev/null 7>&- 8>&- 9>&- &
  for _ in $(seq 50); do listening && break; sleep 0.1; done
  echo "[run] test relay on 127.0.0.1:20015 (log: $RUN/relay/relay.log); it ends with the last of these scripts"
fi

# Sound: the user's own server (PULSE_SERVER, or one that answers), else one
# of null devices for this installation alone, started and ended by its
# keeper as the relay's is, so that calls connect.
answers() { unlocked pactl info >/dev/null 2>&1 </dev/null; }
SOUND=$HERE/sound
exec 7>>"$HERE/sound.lock"
flock -s 7
if [ -n "${PULSE_SERVER:-}" ]; then
  echo "[run] sound: the sound server PULSE_SERVER names ($PULSE_SERVER)"
elif answers; then
  echo "[run] sound: this machine's sound server"
else
  mkdir -p "$SOUND"
  rm -f "$SOUND/started"
  setsid sh -c '
    "$1" start "$2" >"$2/start.txt" 2>&1; echo $? >"$2/started"
    exec 5>>"$3"
    flock -x 5
    "$1" stop "$2"' \
    - "$ROOT/tests/audio/pulse-server.sh" "$SOUND" "$HERE/sound.lock" >/dev/null 2>&1 </dev/null 7>&- 8>&- 9>&- &
  for _ in $(seq 300); do [ -s "$SOUND/started" ] && break; sleep 0.1; done
  if [ "$(cat "$SOUND/started" 2>/dev/null)" = 0 ]; then
    export PULSE_SERVER=$(cat "$SOUND/server")
    echo "[run] sound: no sound server answers here, so $NAME has one of null devices while it runs" \
         "($PULSE_SERVER): calls connect, but nothing is heard on this machine."
    echo "[run]   What $NAME plays: PULSE_SERVER=$PULSE_SERVER parec --device=spk.monitor --rate=8000" \
         "--channels=1 --format=s16le $NAME-speaker.raw"
    echo "[run]   Its microphone: PULSE_SERVER=$PULSE_SERVER pacat --device=mic --rate=8000 --channels=1" \
         "--format=s16le speech.raw"
  else
    echo "[run] sound: no sound server answers here, and none could be started (see $SOUND/start.txt):" \
         "a call ends as it is answered" >&2
  fi
fi

unlocked pelvane_wine_start
echo "$DISPLAY" >"$HERE/display"
if [ -n "$_pelvane_xvfb_pid" ]; then
  echo "[run] no display: Pelvane runs on the virtual display $DISPLAY" \
       "(a picture of it: DISPLAY=$DISPLAY import -window root shot.png)"
fi

# Its own media port, set before every start: OK in Settings puts the
# default back, which every installation would share. A new installation
# signs in to the local relay.
PORT=$(pelvane_media_port "$RUN" "$NAME")
if [ -f "$INSTALL/pvconf.dat" ]; then
  unlocked pelvane_set_media_port "$INSTALL" "$BIN" "$PORT"
else
  unlocked pelvane_set_media_port "$INSTALL" "$BIN" "$PORT" --host 127.0.0.1
fi
echo "[run] installation $INSTALL (media port $PORT); sign in as alice@pelvane.test, bob@pelvane.test," \
     "carol@pelvane.test or dave@pelvane.test, password demo"
cd "$INSTALL"
# The sound system's complaints of a device it does not use stay off the
# terminal; everything else the program or Wine says shows.
unlocked "$PELVANE_WINE" Pelvane.exe </dev/null 2> >(exec grep -v --line-buffered '^ALSA lib' >&2 7>&- 8>&- 9>&-)
