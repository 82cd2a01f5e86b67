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
# Any number may start at once: one builds and the others wait for it, and
# the first to find no relay listening on 127.0.0.1:20015 starts one; it
# stays while any of these scripts runs, and the last one to end ends it.
# Where no sound server answers, an installation gets one of null devices of
# its own while it runs. Without a DISPLAY the program runs on a virtual
# display of its own. A program left running by a script that was killed is
# ended and started anew by the next run of its installation. Ctrl-C ends
# the script and all it started, and the script's status is then 130.
#
# For the tests: PELVANE_RUN_DIR holds the installations (build/run),
# PELVANE_RUN_HOST is the relay's address (127.0.0.1), and PELVANE_RUN_BIN
# with PELVANE_RUN_RELAY name a Windows build's bin folder and a relay
# program to run, instead of building them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
NAME=${1:-first}
case "$NAME" in *[!A-Za-z0-9_-]*|'') echo "run.sh: NAME takes letters, digits, - and _ only" >&2; exit 2;; esac

RUN=${PELVANE_RUN_DIR:-$ROOT/build/run}
HOST=${PELVANE_RUN_HOST:-127.0.0.1}
mkdir -p "$RUN/$NAME/install" "$RUN/relay" "$ROOT/build"
RUN=$(cd "$RUN" && pwd)
HERE=$RUN/$NAME
INSTALL=$HERE/install
RELAY=$RUN/relay

# The script's locks are file descriptors 6 (the build), 7 (its sound
# server), 8 (its installation) and 9 (the relay). Whatever may outlive the
# script runs without them, so that each is let go as the script ends,
# however it ends.
unlocked() { "$@" 5>&- 6>&- 7>&- 8>&- 9>&-; }

# One script per installation: a second one finds it running and leaves it
# alone, before it starts or builds anything.
exec 8>>"$HERE/running.lock"
if ! flock -n 8; then
  shown=$(cut -d' ' -f1 "$HERE/display" 2>/dev/null || true)
  echo "[run] installation $NAME is running already, started by another scripts/run.sh${shown:+ on display $shown};" \
       "it is left running. For a second user, run another NAME beside it."
  exit 0
fi

# Which build this machine runs: the PE32 product where 32-bit code runs,
# else the PE32+ build of the same sources. A crash of the program may bring
# up Wine's debugger here.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source scripts/env.sh
source scripts/installation.sh
BASE_PREFIX=$WINEPREFIX
PREFIX=$HERE/prefix

# The program of this installation, by its Wine prefix.
program_runs() {
  local p comm
  for p in /proc/[0-9]*; do
    comm=
    read -r comm 2>/dev/null <"$p/comm" || true
    [ "$comm" = Pelvane.exe ] &&
      { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$PREFIX" && return 0
  done
  return 1
}

# Ends this installation's program as Windows ends a session (it saves what
# the user set and leaves its peers), then whatever else runs in its prefix,
# then the virtual display it ran on. Quiet.
end_installation() {
  local shown pid started
  read -r shown pid started 2>/dev/null <"$HERE/display" || true
  if [ -n "${shown:-}" ] && program_runs; then
    DISPLAY=$shown WINEPREFIX=$PREFIX timeout 20 setsid -w "$PELVANE_WINE" wineboot --end-session \
      >/dev/null 2>&1 </dev/null || true
  fi
  WINEPREFIX=$PREFIX wineserver -k >/dev/null 2>&1 || true
  if [ -n "${pid:-}" ] && [ -n "${started:-}" ]; then
    python3 "$ROOT/scripts/processes.py" end "$pid" "$started" || true
  fi
  rm -f "$HERE/display"
}

STARTED=
finish() {
  local status=$?
  # A second Ctrl-C does not cut the ending short.
  trap '' INT TERM HUP
  [ -n "$STARTED" ] && end_installation
  exit $status
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A program of the installation whose script was killed runs on with
# neither relay nor sound server, the keepers having ended both.
if program_runs; then
  echo "[run] installation $NAME runs without its scripts/run.sh, which was killed: its program has lost its" \
       "sound server, and the relay unless another scripts/run.sh holds it; it is ended and started anew"
  end_installation
fi

echo "[run] $PELVANE_BUILD_NAME: $PELVANE_ARCH_REASON"
if [ -n "${PELVANE_RUN_BIN:-}" ]; then
  BIN=$PELVANE_RUN_BIN
  RELAY_PROGRAM=$PELVANE_RUN_RELAY
else
  # One build at a time; the scripts that come meanwhile wait for it and
  # then find it done. The installation is copied from a build nobody
  # changes meanwhile.
  exec 6>>"$ROOT/build/build.lock"
  if ! flock -n -x 6; then
    echo "[run] another scripts/run.sh or scripts/test.sh builds: waiting for it"
    flock -x 6
  fi
  unlocked bash scripts/setup.sh
  # A first build takes minutes: its progress shows, the compilers' words do not.
  progress() { grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)' || true; }
  echo "[run] building the test relay and Pelvane"
  unlocked cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  unlocked cmake --build build/native --target test_relay -j"$(nproc)" | progress
  unlocked pelvane_configure_win
  unlocked cmake --build "$PELVANE_WIN_BUILD" --target Pelvane install_config desktop_keeper -j"$(nproc)" | progress
  flock -s 6
  BIN=$PELVANE_WIN_BUILD/bin
  RELAY_PROGRAM=$ROOT/build/native/bin/test_relay
fi

# Without its debugging symbols: a quarter of the size.
"$PELVANE_TRIPLET-strip" -o "$INSTALL/Pelvane.exe" "$BIN/Pelvane.exe"
for d in dat sounds pics; do mkdir -p "$INSTALL/$d"; cp -r "$BIN/$d/." "$INSTALL/$d/"; done
[ -n "${PELVANE_RUN_BIN:-}" ] || flock -u 6

export WINEPREFIX=$PREFIX
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # A prefix of its own: its own machine GUID, so its own device identity.
  python3 -c "import sys; sys.path.insert(0, '$ROOT/tests/integration'); from harness import make_prefix; make_prefix('$BASE_PREFIX', '$WINEPREFIX')"
fi

# Every running script holds the relay's lock shared; the relay's keeper
# waits for it alone, so the relay ends when the last script has ended. The
# keeper starts the relay itself: an interruption at any moment leaves no
# relay without its keeper. One script at a time looks for a relay and
# starts one, and waits until it listens: the others find it.
listening() { (exec 3<>"/dev/tcp/$HOST/20015") 2>/dev/null; }
exec 9>>"$RELAY/users.lock"
flock -s 9
(
  flock -x 5
  if listening; then
    echo "[run] a relay listens on $HOST:20015 already: Pelvane uses it"
    exit 0
  fi
  rm -f "$RELAY/info"
  setsid python3 "$ROOT/scripts/processes.py" keep "$RELAY/users.lock" "$RELAY_PROGRAM" --host "$HOST" \
    --port 20015 --enrol-file "$RELAY/enrolled.txt" --log "$RELAY/relay.log" --info "$RELAY/info" \
    --lifetime 28800 </dev/null >/dev/null 2>>"$RELAY/relay.err" 5>&- 6>&- 7>&- 8>&- 9>&- &
  for _ in $(seq 300); do listening && break; sleep 0.1; done
  if grep -q '^tcp=' "$RELAY/info" 2>/dev/null; then
    echo "[run] test relay on $HOST:20015 (log: $RELAY/relay.log); it ends with the last of these scripts"
  elif listening; then
    echo "[run] a relay another program started listens on $HOST:20015 now: Pelvane uses it"
  else
    echo "[run] the test relay did not start on $HOST:20015 (see $RELAY/relay.err)" >&2
  fi
) 5>>"$RELAY/start.lock"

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
    - "$ROOT/tests/audio/pulse-server.sh" "$SOUND" "$HERE/sound.lock" >/dev/null 2>&1 </dev/null 5>&- 6>&- 7>&- 8>&- 9>&- &
  for _ in $(seq 300); do [ -s "$SOUND/started" ] && break; sleep 0.1; done
  if [ "$(cat "$SOUND/started" 2>/dev/null)" = 0 ]; then
    export PULSE_SERVER=$(cat "$SOUND/server")
    raw="--rate=8000 --channels=1 --format=s16le" sox="-t raw -r 8000 -e signed -b 16 -c 1"
    echo "[run] sound: no sound server answers here, so $NAME has one of null devices while it runs" \
         "($PULSE_SERVER): calls connect, but nothing is heard on this machine."
    echo "[run]   What $NAME plays, recorded: PULSE_SERVER=$PULSE_SERVER parec --device=spk.monitor $raw" \
         "$NAME-speaker.raw"
    echo "[run]     (raw 8 kHz 16-bit mono; a WAV file any player plays: sox $sox $NAME-speaker.raw $NAME-speaker.wav)"
    echo "[run]   Its microphone, fed: PULSE_SERVER=$PULSE_SERVER pacat --device=mic $raw speech.raw"
    echo "[run]     (speech.raw from a sound file: sox speech.wav $sox speech.raw)"
  else
    echo "[run] sound: no sound server answers here, and none could be started (see $SOUND/start.txt):" \
         "a call ends as it is answered" >&2
  fi
fi

STARTED=1
unlocked pelvane_wine_start
echo "$DISPLAY $_pelvane_xvfb_pid $_pelvane_xvfb_started" >"$HERE/display"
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
  unlocked pelvane_set_media_port "$INSTALL" "$BIN" "$PORT" --host "$HOST"
fi
echo "[run] installation $INSTALL (media port $PORT); sign in as alice@pelvane.test, bob@pelvane.test," \
     "carol@pelvane.test or dave@pelvane.test, password demo"
cd "$INSTALL"
# In a session of its own, as the Wine server is: a Ctrl-C reaches this
# script, which ends the program before its display. The sound system's
# complaints of a device it does not use stay off the terminal; everything
# else the program or Wine says shows.
setsid "$PELVANE_WINE" Pelvane.exe </dev/null 5>&- 6>&- 7>&- 8>&- 9>&- \
  2> >(exec grep -v --line-buffered '^ALSA lib' >&2 5>&- 6>&- 7>&- 8>&- 9>&-) &
program=$!
status=0
wait "$program" || status=$?
exit $status
