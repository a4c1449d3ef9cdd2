# A port recorded with "rtc record" (one CSV row per sample; with -t the time
# stamp first, which is skipped: the controller leaves its stamps at 0):
# every entry of the sample over the sample count.
#   gnuplot -e "file='q_ref_out.csv'; out='recorded.png'; stamped=0; title='...'" recorded.gp
set terminal pngcairo size 1400,700 font ",10" noenhanced
set output out
set datafile separator ","
set title title font ",13"
set xlabel "sample"
set ylabel "value"
set grid lc rgb "#dddddd"
set key outside right top font ",8"
stats file using 1 nooutput
n = STATS_columns
first = stamped ? 2 : 1
plot for [c = first:n] file using 0:(column(c)) with lines lw 1.2 \
     title sprintf("entry %d", c - first)
