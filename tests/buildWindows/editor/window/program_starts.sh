#!/usr/bin/env bash
# The program `ostrane` as a person starts it: a launcher failure ends it at once with one "ERROR:" line and status
# 1; otherwise it settles its data folder and keeps its window open until it is closed (here: stopped after 3 s).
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
[ "$out" = "ERROR: création du répertoire de données Windows impossible: /dev/null/ostrane" ] ||
  fail "unexpected message: $out"

unset CAMBORIN_DATA_DIR
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- timeout 3 "$program" >"$work/out.log" 2>&1
rc=$?
[ "$rc" -eq 124 ] || { cat "$work/out.log" >&2; fail "the program ended by itself with status $rc"; }
[ -d "$HOME/.local/share/ostrane" ] || fail "the data folder was not created"
echo "ok"
