# Search time against the record count: Core's ff10, one memmem pass over the
# catalogue text (the limit of a substring search) and SQLite's ranked query,
# one panel per pattern class, no filter. Reads results/search.csv, which
# core-bench writes; run as  gnuplot -e "results='DIR'" search_plot.gp
if (!exists("results")) results = "results"
set terminal pngcairo size 1500,900 font ",10" noenhanced
set output results."/search.png"
set datafile missing "NaN"
set logscale xy
set format x "%.0s%c"
set format y "%g"
set xlabel "records"
set ylabel "time per search (ms)"
set grid
set key top left
set multiplot layout 2,3 title "ff10: time per search against catalogue size (no filter)"
names = "one_byte two_bytes common_word rare_word no_match utf8_word"
patterns = "'s' 'an' 'love' 'zanzibar' 'xqzvw' 'corazón'"
do for [i=1:6] {
  set title sprintf("%s  (%s)", word(names, i), word(patterns, i))
  plot results."/search.csv" index (i-1) using 1:($3*1e3) with linespoints lw 2 pt 7 title "Core ff10", \
       "" index (i-1) using 1:($4*1e3) with linespoints lw 2 pt 5 dt 2 title "memmem pass", \
       "" index (i-1) using 1:($5*1e3) with linespoints lw 2 pt 9 title "SQLite scan", \
       "" index (i-1) using 1:($6*1e3) with linespoints lw 2 pt 11 dt 3 title "SQLite FTS5 trigram"
}
unset multiplot
