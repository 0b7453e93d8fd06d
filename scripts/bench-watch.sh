#!/usr/bin/env bash
# vorn-cli watch: the time from a small file's last write to its output being complete (settle
# time 0), N files dropped at once against `vorn-cli protect` over the same files, a steady
# stream's latency from settle to done, and the watcher's memory and CPU while idle over M
# watched files.
# usage: bench-watch.sh BUILD_DIR [N=10000] [M=100000] [REPEAT=3]
#        (RATE=200 SECONDS_=10 in the environment: the stream)
set -euo pipefail
BUILD=$1 N=${2:-10000} M=${3:-100000} REPEAT=${4:-3}
RATE=${RATE:-200} SECONDS_=${SECONDS_:-10}
CLI="$BUILD/cli/vorn-cli"
SRC=$(cd "$(dirname "$0")/.." && pwd)
PLATES="$SRC/provisioning/sample-plates.html"
W=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$W"' EXIT
now() { date +%s%N; }
done_lines() { grep -c '"status":"done"' "$1" 2>/dev/null || true; }
wait_done() { while [ "$(done_lines "$1")" -lt "$2" ]; do sleep 0.01; done; }

# 1. Latency: 20 files of 4 KiB, one at a time, from the write's end to the output's "done" line.
mkdir -p "$W/l/in" "$W/l/out" "$W/l/stage"
"$CLI" watch --json --settle 0 --plates "$PLATES" --out "$W/l/out" "$W/l/in" > "$W/l/log" 2>/dev/null &
sleep 1
total=0
for i in $(seq 20); do
  head -c 4096 /dev/urandom > "$W/l/stage/f$i.mp4"
  start=$(now); mv "$W/l/stage/f$i.mp4" "$W/l/in/"; wait_done "$W/l/log" "$i"
  total=$((total + $(now) - start))
done
kill -TERM %1; wait %1 || true
echo "latency, 4 KiB file moved in, settle 0: $((total / 20 / 1000)) us average over 20 (includes polling the log every 10 ms)"

# 2. N files of 64 KiB dropped at once (moved in), settle 0, against protect over the same files,
# REPEAT times (best and median). The files are on disk before either starts (sync), so that
# neither pays for writing back the other's inputs; protect runs first over the staged files.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
best() { sort -n | head -1; }
: > "$W/burst_watch" && : > "$W/burst_protect"
for r in $(seq "$REPEAT"); do
  rm -rf "$W/d" && mkdir -p "$W/d/in" "$W/d/out" "$W/d/stage" "$W/d/pout"
  for i in $(seq "$N"); do head -c 65536 /dev/urandom > "$W/d/stage/f$i.mp4"; done
  sync
  start=$(now)
  find "$W/d/stage" -name '*.mp4' -print0 | "$CLI" protect --plates "$PLATES" --out "$W/d/pout" --inputs-from - -0 --json > /dev/null
  echo $((($(now) - start) / 1000000)) >> "$W/burst_protect"
  sync
  "$CLI" watch --json --settle 0 --plates "$PLATES" --out "$W/d/out" "$W/d/in" > "$W/d/log" 2>/dev/null &
  pid=$!
  sleep 1
  start=$(now)
  find "$W/d/stage" -name '*.mp4' -exec mv -t "$W/d/in" {} +
  wait_done "$W/d/log" "$N"
  echo $((($(now) - start) / 1000000)) >> "$W/burst_watch"
  kill -TERM $pid; wait $pid || true
done
echo "$N files of 64 KiB moved in at once, settle 0, to the last done: watch best $(best < "$W/burst_watch") ms, median $(median < "$W/burst_watch") ms;" \
  "protect best $(best < "$W/burst_protect") ms, median $(median < "$W/burst_protect") ms (over $REPEAT)"
rm -rf "$W/d"

# 2b. A steady stream: RATE files of 64 KiB a second for SECONDS s, each moved in, settle 0. The
# latency of each file from its move to its "done" line, and the files not yet done (the backlog)
# at each second: bounded when the watcher keeps up.
mkdir -p "$W/s/in" "$W/s/out" "$W/s/stage"
count=$((RATE * SECONDS_))
for i in $(seq "$count"); do head -c 65536 /dev/urandom > "$W/s/stage/f$i.mp4"; done
sync
mkfifo "$W/s/pipe"
# Each line stamped as read: the time the watcher said it.
perl -MTime::HiRes=time -ne '$| = 1; printf "%.6f %s", time, $_' < "$W/s/pipe" > "$W/s/log" &
stamper=$!
"$CLI" watch --json --settle 0 --plates "$PLATES" --out "$W/s/out" "$W/s/in" > "$W/s/pipe" 2>/dev/null &
pid=$!
sleep 1
perl -MTime::HiRes=time,sleep -e '
  my ($stage, $in, $rate, $count) = @ARGV;
  my $start = time;
  for my $i (1 .. $count) {
    my $due = $start + ($i - 1) / $rate;
    my $wait = $due - time; sleep $wait if $wait > 0;
    rename "$stage/f$i.mp4", "$in/f$i.mp4" or die "rename: $!";
    printf "%.6f %s/f%d.mp4\n", time, $in, $i;
  }' "$W/s/stage" "$W/s/in" "$RATE" "$count" > "$W/s/moved"
wait_done "$W/s/log" "$count"
kill -TERM $pid; wait $pid || true; wait $stamper || true
perl -e '
  my ($moved, $log) = @ARGV;
  my (%at, @moves, @dones);
  open my $m, "<", $moved or die; while (<$m>) { my ($t, $p) = split; $at{$p} = $t; push @moves, $t; }
  open my $l, "<", $log or die;
  my @lat;
  while (<$l>) {
    my ($t, $json) = split / /, $_, 2;
    next unless $json =~ /"input":"([^"]+)".*"status":"done"/;
    push @lat, ($t - $at{$1}) * 1000; push @dones, $t;
  }
  @lat = sort { $a <=> $b } @lat;
  my $sum = 0; $sum += $_ for @lat;
  # The backlog each second: moved in and not yet done.
  my ($first, $last) = ($moves[0], $dones[-1]);
  my @backlog;
  for (my $s = $first + 1; $s <= $last; $s += 1) {
    my $in = grep { $_ <= $s } @moves; my $out = grep { $_ <= $s } @dones; push @backlog, $in - $out;
  }
  my $most = 0; for (@backlog) { $most = $_ if $_ > $most }
  printf "stream of %d files of 64 KiB at %.0f a second, settle 0, move to done: average %.1f ms, median %.1f ms, " .
         "99th %.1f ms, worst %.1f ms; backlog each second %s (most %d): %s\n",
         scalar @lat, @moves / ($moves[-1] - $moves[0] || 1), $sum / @lat, $lat[int($#lat / 2)],
         $lat[int($#lat * 0.99)], $lat[-1], join(",", @backlog), $most,
         $most <= 2 * @moves / ($moves[-1] - $moves[0] || 1) ? "bounded" : "growing";
' "$W/s/moved" "$W/s/log"
rm -rf "$W/s"

# 3. Idle over M watched files (empty files, protected at start), 100 per folder, recursive.
mkdir -p "$W/i/in" "$W/i/out"
for d in $(seq 0 $(((M - 1) / 100))); do
  mkdir "$W/i/in/d$d"
  (cd "$W/i/in/d$d" && touch $(seq -f "f%g.mp4" 1 100))
done
"$CLI" watch --json --recursive --settle 0.5 --plates "$PLATES" --out "$W/i/out" "$W/i/in" > "$W/i/log" 2>/dev/null &
pid=$!
wait_done "$W/i/log" "$M"
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks); sleep 30; after=$(ticks)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "idle over $M files in $((M / 100)) folders: RSS $((rss / 1024)) MiB, CPU $((after - before)) ticks in 30 s"
kill -TERM $pid; wait $pid || true
