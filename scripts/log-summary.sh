#!/usr/bin/env bash
# Prints the summary of one run folder, counted from the controller's five
# data logs, plant-sim's summary (plant-summary.txt) and the controller's
# standard error (controller.err):
#   cycles run              lines in each of the five logs (they must agree)
#   skipped (in-range test) lock-step: ticks minus cycles run; free-running:
#                           passes of the controller's context while it was
#                           active minus cycles run (about: +-1 at each end)
#   held cycles             the first 50 cycles (the start-up hold)
#   step-limited cycles     first arm's targets unchanged while its reference
#                           lay more than 0.3 rad from the current angle
#   output-range fallbacks  outputs equal to the current angles in all 23
#                           entries, where the cycle had computed otherwise
#   fallback-law cycles     "an error occured" lines on the controller's stderr
#   cycle timing            one pass of the controller's execution context
#                           (its stats.exec_time_us p50 / p99 / max)
#   arm tracking error      per arm, after the start-up hold: the current
#                           angle against the target of the same cycle, RMS
#                           and maximum over the arm's seven joints (rad)
#   base error              the base pose plant-sim measured at the end
#                           against the pose the operator commanded last:
#                           distance (m) and heading (rad)
#   real-time factor        lock-step: simulated time over wall time
# The per-cycle rules are those of scripts/plots/classify.awk.
# Usage: scripts/log-summary.sh RUN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=${1:?usage: log-summary.sh RUN_DIR}

counts=()
for f in log_input.dat log_q_ref.dat log_output.dat log_q_cur.dat log_q_ref_out.dat; do
  [ -f "$run/$f" ] || { echo "log-summary: $run/$f is missing" >&2; exit 1; }
  counts+=("$(wc -l < "$run/$f" | tr -d ' ')")
done
lines=${counts[0]}
for c in "${counts[@]}"; do
  if [ "$c" != "$lines" ]; then
    echo "log-summary: the five logs hold different numbers of lines: ${counts[*]}" >&2
    exit 1
  fi
done

read -r _ _ total held limited fallback < <(awk -v dir="$run" -f "$here/plots/classify.awk" "$run/log_q_ref.dat" | tail -n 1)

key() { awk -F': ' -v k="$1" '$1 == k { print $2; found = 1 } END { if (!found) print "" }' "$run/plant-summary.txt" 2> /dev/null || true; }
mode=$(key mode)
skipped="n/a"
if [ "$mode" = lockstep ]; then
  skipped=$(( $(key controller.ticks) - lines ))
elif [ -n "$(key controller.passes_active)" ]; then
  passes=$(key controller.passes_active)
  skipped="$(( passes > lines ? passes - lines : 0 )) (+-1: counted from the context's passes)"
fi
errors=0
[ -f "$run/controller.err" ] && errors=$(grep -c '^an error occured$' "$run/controller.err" || true)

printf '%-40s %s\n' "cycles run:" "$lines"
printf '%-40s %s\n' "cycles skipped by the in-range test:" "$skipped"
printf '%-40s %s\n' "held cycles (start-up hold):" "$held"
printf '%-40s %s\n' "step-limited cycles:" "$limited"
printf '%-40s %s\n' "output-range fallbacks:" "$fallback"
printf '%-40s %s\n' "fallback-law cycles:" "$errors"
p50=$(key controller.stats.exec_time_us.p50)
if [ -n "$p50" ]; then
  printf '%-40s %s / %s / %s us\n' "cycle timing p50 / p99 / max:" "$p50" \
    "$(key controller.stats.exec_time_us.p99)" "$(key controller.stats.exec_time_us.max)"
fi
if [ -n "$(key timing.p50_us)" ]; then
  printf '%-40s %s / %s / %s us\n' "plant-sim $(key timing.what) p50 / p99 / max:" \
    "$(key timing.p50_us)" "$(key timing.p99_us)" "$(key timing.max_us)"
fi
plant=$(key plant)
[ -n "$plant" ] && printf '%-40s %s\n' "plant:" "$plant"
awk -F', ' -v cur="$run/log_q_cur.dat" '
  (getline c < cur) > 0 && FNR > 50 {
    split(c, q, ", ")
    for (j = 2; j <= 16; j++) {
      if (j == 9) continue
      arm = j <= 8 ? 1 : 2
      e = q[j + 1] - $(j + 1)
      if (e < 0) e = -e
      n[arm]++; ss[arm] += e * e
      if (e > mx[arm]) mx[arm] = e
    }
  }
  END {
    split("first second", name, " ")
    for (arm = 1; arm <= 2; arm++) {
      if (n[arm] == 0) continue
      printf "%-40s %.4f / %.4f rad\n", name[arm] " arm tracking error RMS / max:", sqrt(ss[arm] / n[arm]), mx[arm]
    }
  }' "$run/log_q_ref.dat"
base_x=$(key base.x)
if [ -n "$base_x" ]; then
  tail -n 1 "$run/log_input.dat" | awk -F', ' -v x="$base_x" -v y="$(key base.y)" -v th="$(key base.th)" '{
    dx = x - $1; dy = y - $2; dth = th - $3
    printf "%-40s %.4f m / %.4f rad (commanded %g, %g, %g)\n", "base distance / heading error:", sqrt(dx * dx + dy * dy), dth, $1, $2, $3
  }'
fi
rtf=$(key real_time_factor)
[ -n "$rtf" ] && printf '%-40s %s\n' "real-time factor (lock-step):" "$rtf"
[ "$total" = "$lines" ] || { echo "log-summary: classify counted $total cycles, the logs $lines" >&2; exit 1; }
