# Classifies every controller cycle found in the five data logs of one run.
# Reads log_q_ref.dat as its main input and the other logs line by line
# beside it (they hold one line per completed cycle, in step).
#
#   awk -v dir=RUN_DIR -f classify.awk RUN_DIR/log_q_ref.dat
#
# Prints one line per cycle: "cycle held step_limited output_fallback" (flags
# 0 or 1; cycle counts from 1), and at the end one line "# totals cycles H S F".
#
# held: the first 50 completed cycles of the process (the start-up hold).
# step_limited: after the hold, the first arm's targets (joints 2-8) are the
#   same as in the cycle before, while the reference of one of those joints
#   lies more than 0.3 rad from its current angle.
# output_fallback: all 23 outputs equal the current angles, and they differ
#   from what the cycle computed (a target of joints 0-17 or 22 differs from
#   its output, or the base pose moved, so the drive joints had non-zero
#   terms).
# The logs carry three significant digits, so the comparisons are made on
# the printed numbers.
BEGIN {
  FS = ", "
  in_file = dir "/log_input.dat"
  cur_file = dir "/log_q_cur.dat"
  out_file = dir "/log_q_ref_out.dat"
  held = limited = fallback = bad = 0
}
{
  if ((getline in_line < in_file) <= 0 || (getline cur_line < cur_file) <= 0 ||
      (getline out_line < out_file) <= 0) {
    bad = 1
    exit 1
  }
  split(in_line, r, FS)
  split(cur_line, c, FS)
  split(out_line, o, FS)
  is_held = NR <= 50
  is_limited = 0
  if (!is_held) {
    same = 1
    for (j = 2; j <= 8; j++) if ($(j + 1) != prev_t[j]) same = 0
    if (same) {
      for (j = 2; j <= 8; j++) {
        d = r[j + 5] / 180 * 3.1415 - c[j + 1]
        if (d > 0.3 || d < -0.3) is_limited = 1
      }
    }
  }
  is_fallback = 0
  if (out_line == cur_line) {
    for (j = 0; j <= 22; j++) if ((j < 18 || j > 21) && o[j + 1] != $(j + 1)) is_fallback = 1
    if (NR > 1 && (r[1] != prev_r[1] || r[2] != prev_r[2] || r[3] != prev_r[3])) is_fallback = 1
  }
  for (j = 2; j <= 8; j++) prev_t[j] = $(j + 1)
  prev_r[1] = r[1]; prev_r[2] = r[2]; prev_r[3] = r[3]
  held += is_held; limited += is_limited; fallback += is_fallback
  print NR, is_held, is_limited, is_fallback
}
END {
  if (bad || (getline extra < in_file) > 0 || (getline extra < cur_file) > 0 ||
      (getline extra < out_file) > 0) {
    print "classify: the logs in " dir " hold different numbers of lines" > "/dev/stderr"
    exit 1
  }
  print "# totals", NR, held, limited, fallback
}
