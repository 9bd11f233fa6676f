#!/usr/bin/env bash
# The content files assets/tools/generate.py owns must be exactly what it
# writes: a hand edit to one of them would silently vanish the next time
# someone changes the generator's tables and runs it. The generator runs on a
# copy, so the tree is never touched.
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$src/assets" "$work/assets"
python3 "$work/assets/tools/generate.py" > /dev/null
if ! diff -r -q "$src/assets" "$work/assets"; then
  echo "assets/ differs from what assets/tools/generate.py writes (above): make the change in the generator and run it again" >&2
  exit 1
fi
