#!/usr/bin/env bash
# `cmake --install` lays out the program with its files under one resource root, links the program into the
# prefix's bin, and installs a desktop entry that desktop-file-validate accepts.
set -u
build="$1"
cmake="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for file in lib/ostrane/bin/ostrane lib/ostrane/bin/ostrane-native-host lib/ostrane/share/ostrane/ostrane.png lib/ostrane/visus/logo_sys.png \
            lib/ostrane/visus/App_Entete.png lib/ostrane/morlisse/themes/dark.css \
            lib/ostrane/morlisse/themes/light.css share/applications/ostrane.desktop \
            share/icons/hicolor/256x256/apps/ostrane.png; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/lib/ostrane/bin/ostrane" ] || fail "the program is not executable"
[ "$(readlink -f "$prefix/bin/ostrane")" = "$(readlink -f "$prefix/lib/ostrane/bin/ostrane")" ] ||
  fail "bin/ostrane does not lead to the program"
desktop-file-validate "$prefix/share/applications/ostrane.desktop" || fail "invalid desktop entry"
echo "ok"
