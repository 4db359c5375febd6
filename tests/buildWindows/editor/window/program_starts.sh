#!/usr/bin/env bash
# The program `ostrane` as a person starts it: a launcher failure ends it at once with one "ERROR:" line and status
# 1; otherwise it settles its data folder and keeps its window open until it is stopped.
set -u
program="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
unset OSTRANE_QDRANT_EXECUTABLE
# No Qdrant server executable to find: the start does not wait for one.
export PATH="$work/no-server:/usr/bin:/bin"

out=$(CAMBORIN_DATA_DIR=/dev/null/ostrane "$program" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "a data folder that cannot be created: status $rc, expected 1"
[ "$out" = "ERROR: création du répertoire de données impossible: /dev/null/ostrane" ] ||
  fail "unexpected message: $out"

unset CAMBORIN_DATA_DIR
# Started on its own display; once its data folder exists (the launcher's first steps are done), it must still be
# running two seconds later, its window open, until it is stopped.
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  "$1" >"$2" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do
    [ -d "$HOME/.local/share/ostrane" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    exit 0
  fi
  wait "$pid"
  echo "the program ended by itself with status $?" >&2
  exit 1' start "$program" "$work/out.log"
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/out.log" >&2; fail "the program did not keep running"; }
[ -d "$HOME/.local/share/ostrane" ] || fail "the data folder was not created"
echo "ok"
