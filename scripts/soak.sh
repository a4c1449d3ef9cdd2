#!/usr/bin/env bash
# Soak run of the closed loop (not part of CI): the controller free-running on
# its 1 kHz periodic context with every port connected (plant-sim takes all
# seven outputs and feeds all five inputs, the player loops the wave), for
# 10 minutes by default. Checks at the end:
#   - the controller's resident memory is flat after the warm-up: its samples
#     from then on stay within --rss-slack kB of each other;
#   - no cycle is lost from the logs: the five logs hold the same number of
#     lines, plant-sim received exactly that many q_ref_out samples, and the
#     controller's context ran that many active passes (to within a pass or
#     two at each end);
# and prints the timing figures of the controller's context and of plant-sim
# (and a note when the context could not keep its 1 kHz). With --console,
# rtc console runs beside the loop with a page (headless chromium) plotting
# three ports the whole time, and its resident memory must be flat too.
#
# Usage: scripts/soak.sh [--duration S] [--warmup S] [--rss-slack KB] [--no-images] [--console]
#   defaults: --duration 600 --warmup 60 (150 with --console, whose plots
#   fill their minute of samples and the heap settles first) --rss-slack 1024
#   --no-images leaves the two camera image ports (2.4 MB and 1.2 MB a
#   sample) unconnected.
# Environment: BUILD=build/release. The run folder is runs/<time>-soak/.
set -uo pipefail

# shellcheck source=lib/layout.sh
. "$(dirname "$(readlink -f "$0")")/lib/layout.sh"
duration=600
warmup=
slack=1024
loop_file=loop-all-ports.yaml
console=0
while [ $# -gt 0 ]; do
  case $1 in
    --duration) duration=${2:?}; shift 2 ;;
    --warmup) warmup=${2:?}; shift 2 ;;
    --rss-slack) slack=${2:?}; shift 2 ;;
    --no-images) loop_file=loop-all-ports-no-images.yaml; shift ;;
    --console) console=1; shift ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ -n "$warmup" ] || { warmup=60; [ $console = 1 ] && warmup=150; }
(( warmup < duration )) || { echo "soak: --warmup must be shorter than --duration" >&2; exit 2; }

run=$root/runs/$(date +%Y%m%d-%H%M%S)-soak
mkdir -p "$run"
# shellcheck source=lib/procs.sh
. "$root/scripts/lib/procs.sh"
"$root/scripts/install-deps.sh" || fail "installing the packages failed"
find_programs
cp "$root/config/PDgain.dat" "$root/config/demo/rtc.conf" "$root/config/demo/Tabrimon_controller.conf" \
   "$root/models/Tabrimon.urdf" "$run/"

# A private naming service; the model load (which asks 2809) is not needed.
port=2810
while port_busy $port; do port=$((port + 1)); done
naming=127.0.0.1:$port
start_naming $port

# The camera image (2.4 MB a sample) needs a larger GIOP message limit.
start controller controller "$controller_bin" -f rtc.conf -o "corba.nameservers:$naming" \
  -o "corba.args:-ORBgiopMaxMsgSize 8388608"
controller_pid=${pids[-1]}
wait_for 15 "$controller_pid" controller grep -q 'Number of Ports' "$run/controller.out"
start ref-player player "$player_bin" --naming "$naming" --scenario "$root/scenarios/wave.csv" --loop --wait 30

echo "soak: $duration s free-running at 1 kHz, every port connected; run folder $run"
"$plant_bin" --config "$root/config/plant-sim.conf" --naming "$naming" --mode free \
  --activate --duration "$duration" --pdgain "$run/PDgain.dat" --summary "$run/plant-summary.txt" \
  --wait 15 > "$run/plant-sim.out" 2> "$run/plant-sim.err" &
plant_pid=$!
pids+=($plant_pid)
names+=(plant-sim)

# The loop's connections, every port among them, from its system file; its
# activation of the plant begins the run.
system_file=$root/scenarios/$loop_file
"$rtc_bin" up --wait 15 --naming "$naming" "$system_file" > "$run/rtc-up.out" 2> "$run/rtc-up.err" \
  || fail "rtc up $system_file failed: $(cat "$run/rtc-up.err")"

# --- the console beside the loop (--console) ---
console_pid=
if [ $console = 1 ]; then
  start console console "$rtc_bin" console --naming "$naming"
  console_pid=${pids[-1]}
  wait_for 15 "$console_pid" "rtc console" grep -q '^console: http' "$run/console.out"
  start page page node "$root/console/tests/soak-page.js" "$(head -n 1 "$run/console.out" | cut -d' ' -f2)"
  wait_for 30 "${pids[-1]}" "the console's page" grep -q 'plotting' "$run/page.out"
  : > "$run/console-rss.csv"
fi
# --- end of the console block ---

# Resident memory of the controller (and of the console) every 5 s: "seconds,kB".
: > "$run/rss.csv"
t0=$(date +%s)
while alive $plant_pid; do
  now=$(( $(date +%s) - t0 ))
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$controller_pid/status" 2> /dev/null) || break
  echo "$now,$rss" >> "$run/rss.csv"
  if [ -n "$console_pid" ]; then
    echo "$now,$(awk '/^VmRSS:/ { print $2 }' "/proc/$console_pid/status" 2> /dev/null)" >> "$run/console-rss.csv"
  fi
  printf '\rsoak: %4d / %d s, controller RSS %s kB   ' "$now" "$duration" "$rss"
  for _ in $(seq 50); do alive $plant_pid || break; sleep 0.1; done
done
echo
wait $plant_pid
plant_status=$?
stop_all
[ $plant_status -eq 0 ] || fail "plant-sim failed: $(tail -n 3 "$run/plant-sim.err")"

key() { awk -F': ' -v k="$1" '$1 == k { print $2 }' "$run/plant-summary.txt"; }
verdict=0
check() {  # check OK? MESSAGE
  if [ "$1" = 1 ]; then echo "  ok    $2"; else echo "  FAIL  $2"; verdict=1; fi
}

echo "== soak: $run"
read -r lo hi n < <(awk -F, -v w="$warmup" '$1 >= w { if (n == 0 || $2 < lo) lo = $2; if ($2 > hi) hi = $2; n++ }
  END { print lo + 0, hi + 0, n + 0 }' "$run/rss.csv")
check $(( n >= 2 && hi - lo <= slack )) "controller RSS after ${warmup} s: $lo..$hi kB over $n samples (slack $slack kB)"
if [ -n "$console_pid" ]; then
  read -r lo hi n < <(awk -F, -v w="$warmup" '$1 >= w && $2 != "" { if (n == 0 || $2 < lo) lo = $2; if ($2 > hi) hi = $2; n++ }
    END { print lo + 0, hi + 0, n + 0 }' "$run/console-rss.csv")
  check $(( n >= 2 && hi - lo <= slack )) "console RSS after ${warmup} s, plotting three ports: $lo..$hi kB over $n samples (slack $slack kB)"
fi

lines=$(wc -l < "$run/log_q_ref.dat")
same=1
for f in log_input.dat log_output.dat log_q_cur.dat log_q_ref_out.dat; do
  [ "$(wc -l < "$run/$f")" = "$lines" ] || same=0
done
check $same "the five logs hold the same number of lines ($lines)"
answers=$(key controller.answers)
check $(( answers == lines )) "plant-sim received $answers q_ref_out samples, one per logged cycle"
passes=$(key controller.passes_active)
diff=$(( passes > lines ? passes - lines : lines - passes ))
check $(( diff <= 4 )) "the controller's context ran $passes active passes for $lines logged cycles"
expected=$(( duration * 1000 ))
if (( lines >= expected * 99 / 100 )); then
  echo "  ok    $lines cycles in $duration s at 1 kHz"
else
  echo "  note  only $lines cycles in $duration s (1 kHz would give $expected): the context overran" \
    "$(key controller.stats.overruns) times"
fi

echo "timing (microseconds):"
printf '  controller pass        p50 %s  p99 %s  max %s  mean %s\n' "$(key controller.stats.exec_time_us.p50)" \
  "$(key controller.stats.exec_time_us.p99)" "$(key controller.stats.exec_time_us.max)" "$(key controller.stats.exec_time_us.mean)"
printf '  controller period      min %s  mean %s  max %s  (set %s)\n' "$(key controller.stats.cycle_time_us.min)" \
  "$(key controller.stats.cycle_time_us.mean)" "$(key controller.stats.cycle_time_us.max)" "$(key controller.stats.period_us)"
printf '  controller lateness    p50 %s  p99 %s  max %s  overruns %s\n' "$(key controller.stats.lateness_us.p50)" \
  "$(key controller.stats.lateness_us.p99)" "$(key controller.stats.lateness_us.max)" "$(key controller.stats.overruns)"
printf '  plant-sim step period  p50 %s  p99 %s  max %s\n' "$(key timing.p50_us)" "$(key timing.p99_us)" "$(key timing.max_us)"
echo "  (percentiles of the controller's context cover its last $(key controller.stats.window) passes)"
exit $verdict
