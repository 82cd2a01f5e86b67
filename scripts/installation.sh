# Sourced by scripts/run.sh (and its tests): an installation's own media
# port, and its settings file before a start.

# The media port of installation NAME under the folder RUN: chosen at its
# first start, the first of 11510, 11520, ... that no other installation
# there has, and kept in RUN/NAME/media-port, so that every installation
# keeps one of its own whatever its Settings did. Printed.
pelvane_media_port() {
  local run=$1 name=$2
  local file=$run/$name/media-port port
  mkdir -p "$run/$name"
  (
    # One choice at a time: two installations started together take two.
    flock -x 6
    if ! grep -qxE '[0-9]{4,5}' "$file" 2>/dev/null; then
      port=11510
      while cat "$run"/*/media-port 2>/dev/null | grep -qx "$port"; do port=$((port + 10)); done
      echo "$port" >"$file"
    fi
  ) 6>>"$run/ports.lock"
  cat "$file"
}

# Sets the media port of the installation in the folder INSTALL in its
# pvconf.dat, with install_config.exe from the folder BIN; every other
# setting stays as it is (a new file has the program's defaults and the
# options given after the port).
pelvane_set_media_port() {
  local install=$1 bin=$2 port=$3
  shift 3
  cp "$bin/install_config.exe" "$install/"
  local status=0
  (cd "$install" && "$PELVANE_WINE" install_config.exe --udp-port "$port" "$@" </dev/null) || status=$?
  rm -f "$install/install_config.exe"
  return $status
}
