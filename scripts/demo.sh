#!/usr/bin/env bash
# The closed loop on this machine: a naming service, the model loader, the
# controller (Tabrimon_controllerComp), plant-sim in place of the dynamics
# simulator and the reference player, connected and activated; one scenario
# runs for a few seconds; then everything is stopped, whatever failed. The
# run folder (runs/<time>-<scenario>/) keeps the five data logs, every
# program's output, plant-sim's trace and summary, the plots and, on the
# physics plant, a video of the robot and frames from its head camera.
#
# Usage: scripts/demo.sh [--scenario NAME|FILE] [--lockstep] [--one-process] [--plant P] [--seconds S] [--console]
#                        [--no-plots]
#   --scenario  wave (default), still, jump, base, out-of-range, or a CSV file
#   --plant     physics (default: the robot's URDF on MuJoCo, with gravity and
#               the wheels on a floor) or kinematic (each joint a damped
#               second-order system, the base where the drive terms say)
#   --lockstep  plant-sim ticks the controller once per step (deterministic)
#               and plays the scenario itself; default: free-running, the
#               controller on its 1 kHz periodic context, the player beside it
#   --one-process  the controller and the plant as modules in one module host
#               (rtcd), brought up from scenarios/loop-<mode>-one-process.yaml
#               alone: rtc up starts the host in the run folder, rtc down ends
#               it (free-running, the plant plays the scenario itself)
#   --seconds   how long plant-sim runs (default: the scenario + 0.5 s)
#   --console   free-running, the scenario in a loop until Ctrl-C, and the live
#               console (rtc console) on the running loop: its URL is printed
#   --version   print the version
# Environment: BUILD=build/release (the build folder to take the programs from).
# Installed as tabrimon-demo, it runs the installed programs and keeps its
# run folders in runs/ of the working directory.
set -uo pipefail

# shellcheck source=lib/layout.sh
. "$(dirname "$(readlink -f "$0")")/lib/layout.sh"
scenario=wave
mode=free
processes=two
plant=physics
seconds=
plots=1
console=0
while [ $# -gt 0 ]; do
  case $1 in
    --scenario) scenario=${2:?--scenario needs a name}; shift 2 ;;
    --lockstep) mode=lockstep; shift ;;
    --one-process) processes=one; shift ;;
    --plant) plant=${2:?--plant needs physics or kinematic}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --no-plots) plots=0; shift ;;
    --console) console=1; shift ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed "s|scripts/demo.sh|$prog_name|"; exit 0 ;;
    --version) echo "$prog_name $version"; exit 0 ;;
    *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [ -f "$scenario" ]; then
  scenario_file=$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")
else
  scenario_file=$root/scenarios/$scenario.csv
fi
[ -f "$scenario_file" ] || { echo "demo: no scenario $scenario (looked for $scenario_file)" >&2; exit 2; }
name=$(basename "$scenario_file" .csv)

# --- the live console (--console) ---------------------------------------
# The loop free-running in two processes with the scenario played in a
# loop, plant-sim until stopped (no trace, no video), and rtc console on the
# naming service; the demo waits for Ctrl-C, which stops everything as in
# any run.
if [ $console = 1 ]; then
  [ $mode = lockstep ] && { echo "demo: --console runs free, not --lockstep" >&2; exit 2; }
  [ $processes = one ] && { echo "demo: --console runs two processes, not --one-process" >&2; exit 2; }
  [ -n "$seconds" ] && { echo "demo: --console runs until Ctrl-C, not --seconds" >&2; exit 2; }
  plots=0
fi
# The plant's run settings less the scenario, the trace, the summary and
# the recorded states.
console_run_settings() {
  local kept=() i
  for (( i = 0; i < ${#run_settings[@]}; i += 2 )); do
    case ${run_settings[i]} in
      scenario|trace|summary|record|record-every) ;;
      *) kept+=("${run_settings[i]}" "${run_settings[i + 1]}") ;;
    esac
  done
  run_settings=("${kept[@]}")
}
console_serve() {
  echo "demo: the scenario plays in a loop until Ctrl-C; the controller's logs grow by about 0.7 MB/s in $run"
  start console console "$rtc_bin" console --naming "$naming"
  wait_for 15 "${pids[-1]}" "rtc console" grep -q '^console: http' "$run/console.out"
  echo "demo: $(head -n 1 "$run/console.out")"
  echo "demo: Ctrl-C stops everything"
  wait "$plant_pid"
  fail "plant-sim ended (status $?): $(tail -n 3 "$run/plant-sim.err")"
}
# --- end of the live console block ---------------------------------------

run=$runs_dir/$(date +%Y%m%d-%H%M%S)-$name-$mode
mkdir -p "$run"
# shellcheck source=lib/procs.sh
. "$root/scripts/lib/procs.sh"
install_deps || fail "installing the packages failed"
find_programs
command -v omniNames > /dev/null || fail "omniNames is missing (omniorb-nameserver)"

cp "$root/config/PDgain.dat" "$root/config/demo/rtc.conf" "$root/config/demo/Tabrimon_controller.conf" \
   "$root/models/Tabrimon.urdf" "$run/"

# --- naming service: 2809 when free, so that the model load finds it ---
port=2809
if port_busy $port; then
  port=2810
  while port_busy $port; do port=$((port + 1)); done
  echo "demo: port 2809 is taken: the naming service runs on $port instead, and the controller's"
  echo "      model load (which always asks 127.0.0.1:2809) will not find the model loader"
fi
naming=127.0.0.1:$port
start_naming $port
echo "demo: naming service on $naming"

start model-loader model-loader "$loader_bin" --naming "$naming"
wait_for 10 "${pids[-1]}" model-loader grep -q 'bound as ModelLoader' "$run/model-loader.out"

# The plant's run, as plant-sim's options (two processes) or its
# configuration set in the system file (one process): the same names.
run_settings=(config "$root/config/plant-sim.conf" mode $mode plant "$plant"
              model "$root/models/Tabrimon.urdf" scenario "$scenario_file" activate true
              pdgain "$run/PDgain.dat" trace "$run/plant-trace.csv" summary "$run/plant-summary.txt")
[ -n "$seconds" ] && run_settings+=(duration "$seconds")
# The physics run's states, 30 a second, for the video made after the run.
[ "$plant" = physics ] && run_settings+=(record "$run/states.txt" record-every 33)
[ $mode = lockstep ] || [ $processes = one ] && run_settings+=(play true)
[ $console = 1 ] && console_run_settings

if [ $processes = one ]; then
  # --- one process: the loop's system file alone brings it up ---
  system_file=$run/loop.yaml
  {
    sed -n '/^naming:/,/^        mode:/p' "$root/scenarios/loop-$mode-one-process.yaml" | sed '$d'
    for (( i = 0; i < ${#run_settings[@]}; i += 2 )); do
      printf '        %s: "%s"\n' "${run_settings[i]}" "${run_settings[i + 1]}"
    done
    sed -n '/^connections:/,$p' "$root/scenarios/loop-$mode-one-process.yaml"
  } > "$system_file"
  echo "demo: running scenario $name ($mode, $plant plant) in one process, from $system_file"
  "$rtc_bin" up --naming "$naming" "$system_file" > "$run/rtc-up.out" 2> "$run/rtc-up.err" \
    || fail "rtc up $system_file failed: $(cat "$run/rtc-up.err")"
  limit=$(awk -v s="${seconds:-0}" 'BEGIN { print int(s) + 120 }')
  t=0
  until [ -f "$run/plant-summary.txt" ]; do
    (( t++ >= limit * 10 )) && { "$rtc_bin" down --naming "$naming" "$system_file" > /dev/null 2>&1;
                                 fail "the run did not end within $limit s"; }
    sleep 0.1
  done
  "$rtc_bin" down --naming "$naming" "$system_file" > "$run/rtc-down.out" 2> "$run/rtc-down.err" \
    || fail "rtc down $system_file failed: $(cat "$run/rtc-down.err")"
  stop_all
  if grep -q '^failure:' "$run/plant-summary.txt"; then
    fail "the plant's run failed: $(grep '^failure:' "$run/plant-summary.txt")"
  fi
  controller_err=$run/loop.err
else
  ec_type=PeriodicExecutionContext
  [ $mode = lockstep ] && ec_type=SynchExtTriggerEC
  start controller controller "$controller_bin" -f rtc.conf -o "corba.nameservers:$naming" \
    -o "exec_cxt.periodic.type:$ec_type"
  wait_for 15 "${pids[-1]}" controller grep -q 'Number of Ports' "$run/controller.out"
  echo "demo: controller up ($ec_type), working folder $run"

  plant_args=(--naming "$naming" --progress --wait 15)
  for (( i = 0; i < ${#run_settings[@]}; i += 2 )); do
    case ${run_settings[i]} in
      activate|play) plant_args+=("--${run_settings[i]}") ;;
      *) plant_args+=("--${run_settings[i]}" "${run_settings[i + 1]}") ;;
    esac
  done
  player_args=(--naming "$naming" --scenario "$scenario_file" --wait 30)
  [ $console = 1 ] && player_args+=(--loop)
  [ $mode = lockstep ] || start ref-player player "$player_bin" "${player_args[@]}"

  echo "demo: running scenario $name ($mode, $plant plant)"
  (cd "$run" && exec setsid "$plant_bin" "${plant_args[@]}" > "$run/plant-sim.out" 2> >(tee "$run/plant-sim.err" >&2)) &
  plant_pid=$!
  pids+=($plant_pid)
  names+=(plant-sim)

  # --- wiring: the loop's connections from its system file (scenarios/loop-<mode>.yaml) ---
  system_file=$root/scenarios/loop-$mode.yaml
  # rtc up waits for the programs' components to appear in the naming
  # service, connects them and activates the plant, whose run begins then.
  "$rtc_bin" up --wait 15 --naming "$naming" "$system_file" > "$run/rtc-up.out" 2> "$run/rtc-up.err" \
    || fail "rtc up $system_file failed: $(cat "$run/rtc-up.err")"
  echo "demo: loop wired from $system_file"
  [ $console = 1 ] && console_serve
  wait $plant_pid
  plant_status=$?
  stop_all
  [ $plant_status -eq 0 ] || fail "plant-sim failed (status $plant_status): $(grep -v '^plant-sim: step' "$run/plant-sim.err" | tail -n 3)"
  controller_err=$run/controller.err
fi

echo
echo "== run $name ($mode, $plant plant): $run"
if [ $processes = one ]; then
  echo "processes: one (the controller and the plant in the module host 'loop', from $system_file)"
else
  echo "processes: two (Tabrimon_controllerComp and plant-sim)"
fi
if grep -q "couldn't load" "$controller_err"; then
  echo "model: not loaded ($(grep "couldn't load" "$controller_err" | head -n 1))"
else
  echo "model: loaded through the model loader"
fi
"$root/scripts/log-summary.sh" "$run" || fail "the logs do not add up"
echo
echo "logs:"
for f in log_input.dat log_q_ref.dat log_output.dat log_q_cur.dat log_q_ref_out.dat; do echo "  $run/$f"; done
if [ $plots = 1 ]; then
  echo "plots:"
  "$root/scripts/plot.sh" "$run" | sed 's/^/  /' || fail "plotting failed"
fi
if [ "$plant" = physics ]; then
  echo "video:"
  "$video_bin" --model "$run/states.txt.xml" --states "$run/states.txt" \
    --video "$run/robot.mp4" --frames "$run/head-%02d.png" | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "rendering the video failed"
fi
