# Process handling for the demo and the soak run (sourced, not run). Every
# program starts in its own session, in the run folder $run, with its output
# in $run/<log>.out and .err; stop_all stops them in reverse order of start
# (SIGINT, then SIGTERM, then SIGKILL), and runs on every exit of the script.

pids=()
names=()

# start NAME LOG CMD...
start() {
  local what=$1 log=$2
  shift 2
  (cd "$run" && exec setsid "$@" > "$run/$log.out" 2> "$run/$log.err") &
  pids+=($!)
  names+=("$what")
}

alive() { kill -0 "$1" 2> /dev/null; }

# stop_one PID NAME
stop_one() {
  local pid=$1 what=$2 sig
  for sig in INT TERM KILL; do
    alive "$pid" || break
    kill -s "$sig" "$pid" 2> /dev/null
    for _ in $(seq 30); do alive "$pid" || break; sleep 0.1; done
  done
  wait "$pid" 2> /dev/null
  if alive "$pid"; then echo "could not stop $what (pid $pid)" >&2; fi
}

stop_all() {
  local i
  for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do stop_one "${pids[$i]}" "${names[$i]}"; done
  pids=()
  names=()
}

trap 'stop_all' EXIT
trap 'echo; echo "interrupted: stopping everything"; exit 130' INT TERM

fail() {
  echo "$(basename "$0"): $*" >&2
  echo "$(basename "$0"): the programs' output is in $run" >&2
  exit 1
}

# wait_for SECONDS PID WHAT CMD...: until CMD succeeds, as long as PID lives.
wait_for() {
  local limit=$1 pid=$2 what=$3
  shift 3
  local t=0
  until "$@"; do
    alive "$pid" || fail "$what ended before it was ready (see $run)"
    (( t++ >= limit * 10 )) && fail "$what was not ready within $limit s"
    sleep 0.1
  done
}

port_open() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
port_busy() { port_open "$1" || ss -Hltn "sport = :$1" 2> /dev/null | grep -q .; }

# start_naming PORT: omniNames on 127.0.0.1:PORT with its data in $run/omninames.
start_naming() {
  mkdir -p "$run/omninames"
  start omniNames omninames omniNames -start "$1" -datadir "$run/omninames" -logdir "$run/omninames" \
    -ORBendPoint "giop:tcp:127.0.0.1:$1"
  wait_for 10 "${pids[-1]}" omniNames port_open "$1"
}

# find_programs: the programs of the closed loop (see lib/layout.sh), built
# first if missing from the build folder.
find_programs() {
  controller_bin=$(program launcher/Tabrimon_controllerComp)
  loader_bin=$(program services/model-loader/model-loader)
  plant_bin=$(program sim/plant/plant-sim)
  player_bin=$(program sim/player/ref-player)
  video_bin=$(program sim/render/run-video)
  rtc_bin=$(program tools/rtc/rtc)
  if [ ! -x "$controller_bin" ] || [ ! -x "$loader_bin" ] || [ ! -x "$plant_bin" ] || [ ! -x "$player_bin" ] ||
     [ ! -x "$video_bin" ] || [ ! -x "$rtc_bin" ]; then
    [ "$installed" = 0 ] || fail "the installation lacks a program of the closed loop (in $bin_dir)"
    echo "building first (make build BUILD=$build)"
    make -C "$root" build BUILD="$build" || fail "the build failed"
  fi
}
