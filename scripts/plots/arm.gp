# One arm of one run: per joint, the operator's reference, the controller's
# target and the current angle over the controller's cycles, with marks where
# the start-up hold, the step limit and the output fallback acted, and where
# the controller skipped cycles.
#   gnuplot -e "ref_file='RUN/log_input.dat'; target_file='RUN/log_q_ref.dat'; target_title='target';
#               cur_file='RUN/log_q_cur.dat'; out='arm1.png'; arm=1; events='events.csv';
#               skips='skips.csv'; title='...'" arm.gp
# ref_file holds q_arm_ref_in samples (operator layout, degrees), target_file
# and cur_file samples in the joint layout, one line per cycle, comma
# separated; events and skips may be empty.
set terminal pngcairo size 1400,1600 font ",10" noenhanced
set output out
set datafile separator ","
first = (arm == 1) ? 2 : 10
ref_col0 = (arm == 1) ? 6 : 13
dt = 0.001
if (!exists("xtitle")) xtitle = "time of the logged controller cycles, s (1 ms each)"
ref(c) = column(c) / 180 * 3.1415
set multiplot layout 7,1 title title font ",13" margins 0.07, 0.98, 0.04, 0.93 spacing 0, 0.018
set grid ytics lc rgb "#dddddd"
set autoscale xfix
set y2range [0:1]
unset y2tics
set style fill transparent solid 0.25 noborder
set object 1 rect from 0, graph 0 to 50 * dt, graph 1 fc rgb "#888888" behind
do for [k = 0:6] {
  j = first + k
  # y range over all three curves, at least 0.2 rad high (stats only sees
  # points inside the ranges in force, so free them first)
  set autoscale y
  stats ref_file using (ref(ref_col0 + k + 1)) nooutput
  lo = STATS_min; hi = STATS_max
  stats target_file using (column(j + 1)) nooutput
  lo = (STATS_min < lo) ? STATS_min : lo; hi = (STATS_max > hi) ? STATS_max : hi
  stats cur_file using (column(j + 1)) nooutput
  lo = (STATS_min < lo) ? STATS_min : lo; hi = (STATS_max > hi) ? STATS_max : hi
  pad = (hi - lo) * 0.08
  pad = (hi - lo + 2 * pad < 0.2) ? (0.2 - (hi - lo)) / 2 : pad
  set yrange [lo - pad : hi + pad]
  set ylabel sprintf("joint %d, rad", j)
  if (k == 0) { set key at screen 0.5, screen 0.955 center horizontal font ",10" } else { unset key }
  if (k == 6) { set xlabel xtitle } else { unset xlabel }
  plot target_file using ($0 * dt):(column(j + 1)) with lines lw 2 lc rgb "#1f5fbf" title target_title, \
       cur_file using ($0 * dt):(column(j + 1)) with lines lw 1.5 lc rgb "#d9480f" title "current", \
       ref_file using ($0 * dt):(ref(ref_col0 + k + 1)) \
         with lines lw 1.5 lc rgb "#222222" dt 2 title "reference", \
       events using (($1 - 1) * dt):($3 > 0 ? 0.04 : NaN) axes x1y2 with points pt 7 ps 0.3 lc rgb "#e8a200" title "step limit", \
       events using (($1 - 1) * dt):($4 > 0 ? 0.96 : NaN) axes x1y2 with points pt 7 ps 0.3 lc rgb "#c00000" title "output fallback", \
       skips using ($1 * dt):(1) axes x1y2 with impulses lw 2 lc rgb "#7b2cbf" title "skipped cycles", \
       NaN with boxes fc rgb "#888888" title "start-up hold"
}
unset multiplot
