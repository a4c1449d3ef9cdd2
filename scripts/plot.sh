#!/usr/bin/env bash
# Turns the data logs of one run into PNG figures:
#   arm1.png, arm2.png  per joint of each arm: reference, target and current
#                       angle, with the start-up hold, the step limit, the
#                       output fallback and skipped cycles marked
#   base.png            the drive outputs, and the base pose asked for beside
#                       the pose plant-sim integrated (needs plant-trace.csv)
#   timing.png          plant-sim's per-step timing (needs plant-trace.csv)
#   recorded-<port>.png every recorded port CSV (rtc record) found in the run
# Usage: scripts/plot.sh RUN_DIR [OUT_DIR]     (OUT_DIR defaults to RUN_DIR/plots)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
run=${1:?usage: plot.sh RUN_DIR [OUT_DIR]}
out=${2:-$run/plots}
command -v gnuplot > /dev/null || { echo "plot.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 1; }
for f in log_input.dat log_q_ref.dat log_output.dat log_q_cur.dat log_q_ref_out.dat; do
  [ -f "$run/$f" ] || { echo "plot.sh: $run/$f is missing" >&2; exit 1; }
done
mkdir -p "$out"
name=$(basename "$(cd "$run" && pwd)")

# Per-cycle flags, as CSV for gnuplot.
awk -v dir="$run" -f "$here/plots/classify.awk" "$run/log_q_ref.dat" | grep -v '^#' | tr ' ' ',' > "$out/events.csv"

# Where the controller skipped cycles (lock-step only: there a step without an
# answer is a skipped cycle): "logged cycles before the gap, steps skipped".
trace=$run/plant-trace.csv
: > "$out/skips.csv"
if [ -f "$trace" ] && grep -q '^# mode lockstep' "$trace"; then
  awk -F, '/^#/ { next }
    $3 == 1 { if (gap) print answered "," gap; gap = 0; answered++; next }
    { gap++ }
    END { if (gap) print answered "," gap }' "$trace" > "$out/skips.csv"
fi

plot() { gnuplot -e "$1" "$here/plots/$2" 2> >(grep -v -e 'Skipping data file with no valid points' -e 'empty [xy] range' >&2); }

for arm in 1 2; do
  if [ "$arm" = 1 ]; then joints="joints 2-8"; else joints="joints 10-16"; fi
  plot "dir='$run'; out='$out/arm$arm.png'; arm=$arm; events='$out/events.csv'; skips='$out/skips.csv'; title='Arm $arm ($joints): reference, target and current angle - $name'" arm.gp
done
if [ -f "$trace" ]; then
  plot "dir='$run'; out='$out/base.png'; trace='$trace'; events='$out/events.csv'; title='Base - $name'" base.gp
  read -r p50 p99 what < <(awk -F': ' '$1 == "timing.p50_us" { p50 = $2 } $1 == "timing.p99_us" { p99 = $2 }
      $1 == "timing.what" { what = $2 } END { print p50 + 0, p99 + 0, what }' "$run/plant-summary.txt" 2> /dev/null || echo "0 0 step time")
  plot "trace='$trace'; out='$out/timing.png'; p50=$p50; p99=$p99; what='$what'; title='Timing - $name'" timing.gp
fi
for rec in "$run"/recorded-*.csv; do
  [ -f "$rec" ] || continue
  base=$(basename "$rec" .csv)
  plot "file='$rec'; out='$out/$base.png'; title='$base - $name'" recorded.gp
done
ls "$out"/*.png
