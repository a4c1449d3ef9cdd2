#!/usr/bin/env bash
# Turns the data of a run into PNG figures.
#
# From a run folder (the controller's five data logs, and plant-sim's
# plant-trace.csv and plant-summary.txt when present):
#   arm1.png, arm2.png  per joint of each arm: reference, target and current
#                       angle, with the start-up hold, the step limit, the
#                       output fallback and skipped cycles marked
#   base.png            the drive outputs, and the base pose asked for beside
#                       the pose of plant-sim's plant (integrated or measured)
#   timing.png          plant-sim's per-step timing
# From an "rtc replay" (--replay TABLE FOLDER: the table replayed and the
# folder of per-port CSVs it wrote):
#   replay-arm1.png, replay-arm2.png  per joint: the table's reference and
#                       current angle, and the q_ref_out the controller sent
# From "rtc record" files (--record FILE, --record-stamped FILE for files
# written with -t):
#   record-<name>.png   every entry of the recorded samples
#
# Usage: scripts/plot.sh [--out DIR] [--replay TABLE FOLDER]... [--record[-stamped] FILE]... [RUN_DIR]
# The figures go to --out, by default RUN_DIR/plots (or the replay folder,
# or the folder of the recorded file).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=
run=
replays=()
records=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --replay) replays+=("${2:?--replay needs a table}|${3:?--replay needs the output folder}"); shift 3 ;;
    --record) records+=("0|${2:?--record needs a file}"); shift 2 ;;
    --record-stamped) records+=("1|${2:?--record-stamped needs a file}"); shift 2 ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "plot.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) run=$1; shift ;;
  esac
done
[ -n "$run" ] || [ ${#replays[@]} -gt 0 ] || [ ${#records[@]} -gt 0 ] ||
  { echo "usage: plot.sh [--out DIR] [--replay TABLE FOLDER]... [--record FILE]... [RUN_DIR]" >&2; exit 2; }
command -v gnuplot > /dev/null || { echo "plot.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 1; }

plot() { gnuplot -e "$1" "$here/plots/$2" 2> >(grep -v -e 'Skipping data file with no valid points' -e 'empty [xy] range' >&2); }
made=()

if [ -n "$run" ]; then
  for f in log_input.dat log_q_ref.dat log_output.dat log_q_cur.dat log_q_ref_out.dat; do
    [ -f "$run/$f" ] || { echo "plot.sh: $run/$f is missing" >&2; exit 1; }
  done
  dir=${out:-$run/plots}
  mkdir -p "$dir"
  name=$(basename "$(cd "$run" && pwd)")

  # Per-cycle flags, as CSV for gnuplot.
  awk -v dir="$run" -f "$here/plots/classify.awk" "$run/log_q_ref.dat" | grep -v '^#' | tr ' ' ',' > "$dir/events.csv"

  # Where the controller skipped cycles (lock-step only: there a step without
  # an answer is a skipped cycle): "logged cycles before the gap,steps skipped".
  trace=$run/plant-trace.csv
  : > "$dir/skips.csv"
  if [ -f "$trace" ] && grep -q '^# mode lockstep' "$trace"; then
    awk -F, '/^#/ { next }
      $3 == 1 { if (gap) print answered "," gap; gap = 0; answered++; next }
      { gap++ }
      END { if (gap) print answered "," gap }' "$trace" > "$dir/skips.csv"
  fi

  for arm in 1 2; do
    if [ "$arm" = 1 ]; then joints="joints 2-8"; else joints="joints 10-16"; fi
    plot "ref_file='$run/log_input.dat'; target_file='$run/log_q_ref.dat'; target_title='target';
          cur_file='$run/log_q_cur.dat'; out='$dir/arm$arm.png'; arm=$arm; events='$dir/events.csv';
          skips='$dir/skips.csv'; title='Arm $arm ($joints): reference, target and current angle - $name'" arm.gp
    made+=("$dir/arm$arm.png")
  done
  if [ -f "$trace" ]; then
    plot "dir='$run'; out='$dir/base.png'; trace='$trace'; events='$dir/events.csv'; title='Base - $name'" base.gp
    made+=("$dir/base.png")
    read -r p50 p99 what < <(awk -F': ' '$1 == "timing.p50_us" { p50 = $2 } $1 == "timing.p99_us" { p99 = $2 }
        $1 == "timing.what" { what = $2 } END { print p50 + 0, p99 + 0, (what == "" ? "step time" : what) }' \
        "$run/plant-summary.txt" 2> /dev/null || echo "0 0 step time")
    plot "trace='$trace'; out='$dir/timing.png'; p50=$p50; p99=$p99; what='$what'; title='Timing - $name'" timing.gp
    made+=("$dir/timing.png")
  fi
fi

for entry in "${replays[@]+"${replays[@]}"}"; do
  table=${entry%%|*}
  folder=${entry#*|}
  [ -f "$table" ] && [ -f "$folder/q_ref_out.csv" ] || { echo "plot.sh: need $table and $folder/q_ref_out.csv" >&2; exit 1; }
  dir=${out:-$folder}
  mkdir -p "$dir"
  # The table's two lists per line: the reference and the current angles.
  awk -F';' '{ print $1 > ref; print $2 > cur }' ref="$dir/replay-ref.csv" cur="$dir/replay-cur.csv" "$table"
  : > "$dir/replay-none.csv"
  for arm in 1 2; do
    if [ "$arm" = 1 ]; then joints="joints 2-8"; else joints="joints 10-16"; fi
    plot "ref_file='$dir/replay-ref.csv'; target_file='$folder/q_ref_out.csv'; target_title='q_ref_out';
          cur_file='$dir/replay-cur.csv'; out='$dir/replay-arm$arm.png'; arm=$arm; events='$dir/replay-none.csv';
          skips='$dir/replay-none.csv'; xtitle='table lines, s (1 ms each)';
          title='Replay of $(basename "$table"), arm $arm ($joints)'" arm.gp
    made+=("$dir/replay-arm$arm.png")
  done
done

for entry in "${records[@]+"${records[@]}"}"; do
  stamped=${entry%%|*}
  file=${entry#*|}
  [ -f "$file" ] || { echo "plot.sh: $file is missing" >&2; exit 1; }
  dir=${out:-$(dirname "$file")}
  mkdir -p "$dir"
  base=$(basename "$file" .csv)
  plot "file='$file'; out='$dir/record-$base.png'; stamped=$stamped; title='Recorded $base'" recorded.gp
  made+=("$dir/record-$base.png")
done

printf '%s\n' "${made[@]}"
