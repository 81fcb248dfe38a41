#!/usr/bin/env bash
# Kills `quillscript --save` at random moments, a few hundred times, and checks after every
# kill that the profile still loads and holds exactly one completed save.
#
#   profile_kill_test.sh QUILLSCRIPT CONTENT [RUNS]
#
# Each run loads the profile and prints what it holds ("state N M"), then saves in a loop, each
# save raising a counter that lives in two entries of the profile: the location's "Found" (in
# "loc\01_Athens.loc") and the key's "Counter" (in "Player.cfg", the key being in the
# backpack). A save cut short that left a mix of two saves would show two different numbers; one
# that lost a completed save would show a number lower than before; one that left the profile
# unreadable would fail to load. Most runs are killed a random moment after the load, inside
# the loop; one in four while it starts and loads (which saves as well). Two profiles are
# played side by side. The profiles live in /dev/shm when there is one: a kill tests what the
# program leaves behind, not the disk, and memory keeps the test quick.
set -euo pipefail

qs=$1
content=$2
runs=${3:-240}

base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/quill-kill-XXXXXX")
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "profile_kill_test: $*" >&2
  exit 1
}

state="'state ' + Athens_01.Found + ' ' + O.BronzeKey.GetStrAttr('Counter')"
loop="for (var k = Athens_01.Found + 1; ; k++) { Player.CurrentLocation.Found = k; O.BronzeKey.SetStrAttr('Counter', '' + k); Player.Save(); }"

# Sleeps a random number of milliseconds below $1.
nap() {
  local ms=$((RANDOM % $1))
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
}

# play N: one profile's share of the runs; prints how many runs found the counter raised.
play() {
  local n=$1 data="$work/data$1" out="$work/out$1" last=0 raised=0 i pid found counter line
  "$qs" --root "$content" --data "$data" --profile "K$n" --new --save \
    -e "GameScreen.GameObjectMouseDown(O.BronzeKey, 0)" -e "O.BronzeKey.SetStrAttr('Counter', '0')" \
    >"$out" 2>&1 || fail "making profile K$n failed: $(cat "$out")"
  for ((i = 0; i < runs / 2; i++)); do
    "$qs" --root "$content" --data "$data" --profile "K$n" --save -e "$state" -e "$loop" >"$out" 2>&1 &
    pid=$!
    if ((RANDOM % 4 == 0)); then
      nap 400
    else
      # Wait for the load to finish, then let it save for a moment.
      for ((w = 0; w < 2000; w++)); do
        grep -q '^state' "$out" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.005
      done
      nap 40
    fi
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    grep -q '^quillscript:' "$out" && fail "run $i of K$n: $(grep '^quillscript:' "$out")"
    line=$(grep '^state' "$out" || true)
    [ -n "$line" ] || continue
    read -r _ found counter <<<"$line"
    [ "$found" = "$counter" ] || fail "run $i of K$n loaded a mix of two saves: $line"
    ((found >= last)) || fail "run $i of K$n lost completed saves: $found after $last"
    ((found > last)) && raised=$((raised + 1))
    last=$found
  done
  # The last kill too must have left a profile that loads whole.
  line=$("$qs" --root "$content" --data "$data" --profile "K$n" -e "$state" 2>&1 | grep '^state\|^quillscript:' || true)
  read -r word found counter <<<"$line"
  [ "$word" = state ] || fail "K$n does not load after the last kill: $line"
  [ "$found" = "$counter" ] && ((found >= last)) || fail "K$n holds a broken save after the last kill: $line"
  "$qs" --data "$data" --list | grep -q damaged && fail "a profile was set aside as damaged"
  echo "$raised"
}

play 1 >"$work/raised1" &
first=$!
play 2 >"$work/raised2"
wait "$first" || exit 1
raised=$(($(cat "$work/raised1") + $(cat "$work/raised2")))
echo "profile_kill_test: $runs runs killed; $raised found a later save than the run before, every one whole"
# Kills that never let a save finish would test nothing.
((raised > runs / 4)) || fail "only $raised of $runs runs completed a save before they were killed"
