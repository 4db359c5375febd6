#!/usr/bin/env bash
# `cmake --install` lays out the programs with their files under one resource root, links the programs into the
# prefix's bin, and installs a desktop entry that desktop-file-validate accepts. The installed ostrane-type then
# types on the word lists the installation carries, with the build-time folder of the lists ($3) out of its reach.
set -u
build="$1"
cmake="$2"
wordfreq_build_dir="$3"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
lists="$prefix/lib/ostrane/share/ostrane/wordfreq"
for file in lib/ostrane/bin/ostrane lib/ostrane/bin/ostrane-native-host lib/ostrane/share/ostrane/ostrane.png lib/ostrane/visus/logo_sys.png \
            lib/ostrane/visus/App_Entete.png lib/ostrane/morlisse/themes/dark.css \
            lib/ostrane/morlisse/themes/light.css share/applications/ostrane.desktop \
            share/icons/hicolor/256x256/apps/ostrane.png lib/ostrane/bin/ostrane-type \
            lib/ostrane/share/ostrane/wordfreq/large_fr.msgpack.gz lib/ostrane/share/ostrane/wordfreq/small_fr.msgpack.gz \
            lib/ostrane/share/ostrane/wordfreq/README.md; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/lib/ostrane/bin/ostrane" ] || fail "the program is not executable"
[ "$(readlink -f "$prefix/bin/ostrane")" = "$(readlink -f "$prefix/lib/ostrane/bin/ostrane")" ] ||
  fail "bin/ostrane does not lead to the program"
desktop-file-validate "$prefix/share/applications/ostrane.desktop" || fail "invalid desktop entry"
[ "$(readlink -f "$prefix/bin/ostrane-type")" = "$(readlink -f "$prefix/lib/ostrane/bin/ostrane-type")" ] ||
  fail "bin/ostrane-type does not lead to the program"
cmp -s "$lists/large_fr.msgpack.gz" "$wordfreq_build_dir/large_fr.msgpack.gz" || fail "the large list differs"

# The installed ostrane-type as a user's session starts it: a home and a search path, no variable of ours.
work="$prefix/work"
mkdir -p "$work/home"
printf 'cest vrai\n' >"$work/input.txt"
type_installed() {
  env -i HOME="$work/home" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 CAMBORIN_QDRANT_RUNTIME=0 "$@" \
    "$prefix/bin/ostrane-type" --no-learn --data-dir "$work/learning" "$work/input.txt" 2>"$work/errors"
}

# The lists of the build-time folder are hidden behind an empty folder in a mount namespace of this run's own.
if [ ! -e "$wordfreq_build_dir" ]; then
  out=$(type_installed) || fail "installed ostrane-type failed: $(cat "$work/errors")"
elif unshare --user --map-root-user --mount true 2>/dev/null; then
  export -f type_installed
  export work prefix
  out=$(unshare --user --map-root-user --mount bash -c 'mount -t tmpfs tmpfs "$0" && type_installed' \
    "$wordfreq_build_dir") || fail "installed ostrane-type failed without the build-time lists: $(cat "$work/errors")"
else
  echo "no mount namespace here: the build-time lists stay reachable for this run" >&2
  out=$(type_installed) || fail "installed ostrane-type failed: $(cat "$work/errors")"
fi
case "$out" in
  *'"output":"c'"'"'est vrai"'*) ;;
  *) fail "installed ostrane-type typed: $out" ;;
esac

# The variable still comes first.
mkdir -p "$work/empty"
if type_installed OSTRANE_WORDFREQ_DIR="$work/empty" >/dev/null; then fail "an empty OSTRANE_WORDFREQ_DIR was passed over"; fi
grep -qF "$work/empty/large_fr.msgpack.gz" "$work/errors" || fail "the variable's folder is not named: $(cat "$work/errors")"

# The installation's copy comes before the build-time folder, whose list is sound: a damaged copy is reported with
# its own path, never passed over.
rm -f "$lists/large_fr.msgpack.gz"
echo "not a list" >"$lists/large_fr.msgpack.gz"
if type_installed >/dev/null; then fail "a damaged installed list was passed over"; fi
grep -qF "$lists/large_fr.msgpack.gz" "$work/errors" || fail "the damaged list is not named: $(cat "$work/errors")"
echo "ok"
