# The base of one run: the controller's gain-scaled drive outputs of joints
# 18-21, and the base pose the operator asked for beside the pose of
# plant-sim's plant (integrated from those outputs, or measured in the physics
# simulation).
#   gnuplot -e "dir='RUN'; out='base.png'; trace='plant-trace.csv'; events='events.dat'; title='...'" base.gp
set terminal pngcairo size 1400,1000 font ",10" noenhanced
set output out
set datafile separator ","
set multiplot layout 2,2 title title font ",13"
dt = 0.001
set grid lc rgb "#dddddd"
set key top left font ",9"
set y2range [0:1]
unset y2tics

set title "drive outputs (q_ref_out 18-21: drive term x P gain)"
set xlabel "time of the logged controller cycles, s"
set ylabel "output"
plot for [j = 18:21] dir."/log_q_ref_out.dat" using ($0 * dt):(column(j + 1)) with lines lw 1.5 title sprintf("joint %d", j), \
     events using (($1 - 1) * dt):($4 > 0 ? 0.96 : NaN) axes x1y2 with points pt 7 ps 0.3 lc rgb "#c00000" title "output fallback"

set title "base position: reference and plant"
set xlabel "time, s"
set ylabel "m"
plot dir."/log_input.dat" using ($0 * dt):1 with lines lw 2 dt 2 lc rgb "#1f5fbf" title "x reference", \
     dir."/log_input.dat" using ($0 * dt):2 with lines lw 2 dt 2 lc rgb "#d9480f" title "y reference", \
     trace using 2:4 with lines lw 1.5 lc rgb "#1f5fbf" title "x plant", \
     trace using 2:5 with lines lw 1.5 lc rgb "#d9480f" title "y plant"

set title "base heading: reference and plant"
set ylabel "rad"
plot dir."/log_input.dat" using ($0 * dt):3 with lines lw 2 dt 2 lc rgb "#2b8a3e" title "heading reference", \
     trace using 2:6 with lines lw 1.5 lc rgb "#2b8a3e" title "heading plant"

set title "base path (x, y)"
set xlabel "x, m"
set ylabel "y, m"
set size ratio -1
plot dir."/log_input.dat" using 1:2 with lines lw 2 dt 2 lc rgb "#999999" title "reference", \
     trace using 4:5 with lines lw 1.5 lc rgb "#1f5fbf" title "plant"
unset multiplot
