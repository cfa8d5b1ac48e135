#!/bin/sh
# The stand-alone executable end to end: exit codes and messages on standard error.
bin=$1 runtime=$2
fail() { echo "FAIL: $*"; exit 1; }

out=$("$bin/spine_standalone" 2>&1); code=$?
[ $code -eq 0 ] || fail "faulting program exit $code"
[ "$out" = "Error!: Illegal memory address" ] || fail "faulting program printed '$out'"

out=$("$bin/spine_standalone_missing" 2>&1); code=$?
[ $code -eq 0 ] || fail "missing symbol exit $code"
[ "$out" = "Can't find symbol: _fnosuchcommand" ] || fail "missing symbol printed '$out'"

out=$("$bin/spine_standalone_returns" "a b" c 2>&1); code=$?
[ $code -eq 0 ] || fail "returning program exit $code"
[ -z "$out" ] || fail "returning program printed '$out'"

out=$("$runtime" 2>&1); code=$?
[ $code -eq 255 ] || fail "runtime without a module exit $code (want -1)"
[ "$out" = "Unable to run Torva Basic module" ] || fail "runtime without a module printed '$out'"

tmp=$(mktemp); cp "$bin/spine_standalone_returns" "$tmp"; chmod +x "$tmp"
size=$(stat -c %s "$tmp"); truncate -s $((size - 3)) "$tmp"
out=$("$tmp" 2>&1); code=$?; rm -f "$tmp"
[ $code -eq 255 ] || fail "damaged resource exit $code"
echo "standalone: ok"
