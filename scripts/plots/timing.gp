# Timing of one run as plant-sim saw it: per step, the time of the
# controller's tick (lock-step: the round trip of one control cycle) or the
# period between steps (free-running), with its p50 and p99.
#   gnuplot -e "trace='plant-trace.csv'; out='timing.png'; p50=..; p99=..; what='...'; title='...'" timing.gp
set terminal pngcairo size 1400,500 font ",10" noenhanced
set output out
set datafile separator ","
set title title font ",13"
set xlabel "time, s"
set ylabel what." (microseconds)"
set grid lc rgb "#dddddd"
set logscale y
set key top right
plot trace using 2:($7 > 0 ? $7 : NaN) with points pt 7 ps 0.2 lc rgb "#1f5fbf" title what, \
     p50 with lines lw 2 lc rgb "#2b8a3e" title sprintf("p50 %.0f us", p50), \
     p99 with lines lw 2 lc rgb "#c00000" title sprintf("p99 %.0f us", p99)
