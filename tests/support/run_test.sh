#!/bin/sh
# Runs one test program for CTest (every GoogleTest program goes through here).
#
# Under the leak checker, the thread that stops all others at exit to look for leaks now and
# then crashes reading a dynamic TLS block a GL driver thread left behind. That is a fault of
# the sanitizer runtime, not of the code under test, and it fails a run that passed. A run that
# failed with that crash, and only such a run, is run once more; any other failure stands.
out=$(mktemp "${TMPDIR:-/tmp}/quill-test-XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -ne 0 ] && grep -q "Tracer caught signal" "$out" &&
    grep -q "LeakSanitizer has encountered a fatal error" "$out"; then
  echo "run_test.sh: the leak checker's tracer crashed at exit (a sanitizer runtime fault); running once more"
  "$@"
  status=$?
fi
exit "$status"
