#!/usr/bin/env bash
# A private PulseAudio server of two null devices for one Wine client: the
# sink "spk" (what the client plays) and the sink "mic" whose monitor is the
# client's microphone. Its files live in DIR: the server's process id
# DIR/pid, its log DIR/log, and the address its clients use, DIR/server
# ("unix:SOCKET", the value of PULSE_SERVER), also as a client configuration
# for PULSE_CLIENTCONFIG, DIR/client.conf.
# The socket itself lies in a private folder of the system's temporary
# folder (TMPDIR, else /tmp), made for the server and removed with it: a
# Unix socket's name holds at most 107 bytes, and a longer one is silently
# cut, so that servers of deep folders would share one socket. A name that
# would still be too long is refused.
# Silence plays into both sinks at a low latency for the server's life
# (players' process ids in DIR/keepers): an idle null sink runs seconds
# ahead of the clock, and a client's output that starts meanwhile is not
# taken for as long, while Wine's own clock for it runs on; Wine then
# holds that much sound for the rest of the call, a delay no real sound
# device puts in and the program cannot see.
#   pulse-server.sh start DIR   start it (ending one left in DIR before)
#   pulse-server.sh stop DIR    end it, by its process id
set -euo pipefail
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
SOCKET_NAME_MAX=107

# Whether PID runs PROGRAM with WORDS in its command line: only a program
# started for this folder is ever ended. The folder is matched as text: its
# name may hold a pattern's characters.
runs_as() {
  local pid=$1 program=$2 words=$3 line
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  line=$(tr '\0' ' ' <"/proc/$pid/cmdline")
  [ "${line%% *}" = "$program" ] && case $line in *"$words"*) true ;; *) false ;; esac
}
ours() { runs_as "$1" pulseaudio " -F $dir/server.pa "; }
keeper() { runs_as "$1" pacat " --client-name=keep:$dir "; }

# The socket's folder recorded in DIR, if it is one this script made.
socket_folder() {
  local server folder
  server=$(cat "$dir/server" 2>/dev/null || true)
  folder=${server#unix:}
  folder=${folder%/native}
  case ${folder##*/} in
    pelvane-pulse.??????) [ -d "$folder" ] && [ ! -L "$folder" ] && echo "$folder" ;;
  esac
  return 0
}

stop() {
  local pid folder
  for pid in $(cat "$dir/keepers" 2>/dev/null || true); do
    keeper "$pid" && kill "$pid" 2>/dev/null || true
  done
  rm -f "$dir/keepers"
  pid=$(cat "$dir/pid" 2>/dev/null || true)
  if ours "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do ours "$pid" || break; sleep 0.1; done
    ours "$pid" && kill -9 "$pid" 2>/dev/null || true
  fi
  folder=$(socket_folder)
  [ -n "$folder" ] && rm -rf "$folder"
  rm -f "$dir/pid" "$dir/server" "$dir/client.conf"
}

case $cmd in
start)
  stop
  rm -rf "$dir/native" "$dir/pulse" "$dir/.config"
  run=$(mktemp -d -t pelvane-pulse.XXXXXX)
  socket=$run/native
  bytes=$(printf %s "$socket" | wc -c)
  if [ "$bytes" -gt $SOCKET_NAME_MAX ]; then
    rmdir "$run"
    echo "pulse-server.sh: the sound server's socket $socket would be $bytes bytes long," \
      "more than a Unix socket's name holds ($SOCKET_NAME_MAX): set TMPDIR to a shorter folder" >&2
    exit 1
  fi
  echo "unix:$socket" >"$dir/server"
  printf 'default-server = unix:%s\nautospawn = no\n' "$socket" >"$dir/client.conf"
  cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=spk rate=8000 channels=1
load-module module-null-sink sink_name=mic rate=8000 channels=1
set-default-sink spk
set-default-source mic.monitor
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
PA
  # Whatever else the server puts in its runtime folder lies beside the socket.
  HOME=$dir XDG_RUNTIME_DIR=$run XDG_CONFIG_HOME=$dir/.config \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes --log-target=stderr >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    if PULSE_SERVER=unix:$socket pactl info >/dev/null 2>&1; then
      for sink in spk mic; do
        PULSE_SERVER=unix:$socket pacat --playback --device=$sink --rate=8000 --channels=1 \
          --format=s16le --latency-msec=20 --client-name="keep:$dir" /dev/zero \
          </dev/null >/dev/null 2>&1 &
        echo $! >>"$dir/keepers"
      done
      # The sinks were idle until now: wait until their clocks come back.
      for _ in $(seq 60); do
        PULSE_SERVER=unix:$socket pactl list sinks 2>/dev/null |
          sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' |
          awk '$1 > 100000 { ahead = 1 } END { exit ahead }' && break
        sleep 0.1
      done
      exit 0
    fi
    sleep 0.1
  done
  echo "pulseaudio did not come up in $dir (socket $socket):" >&2
  cat "$dir/log" >&2
  stop
  exit 1
  ;;
stop) stop ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
