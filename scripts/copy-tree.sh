#!/usr/bin/env bash
# Copies the source tree as it is now (committed or not, without build folders) into DEST.
#   copy-tree.sh SOURCE_DIR DEST
set -euo pipefail
src=$(cd "$1" && pwd) dest=$2
mkdir -p "$dest"
# git's list only where SOURCE_DIR is the top of its own work tree: a copy lying inside another
# tree's ignored build folder is no tree of that one.
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && xargs -0 sh -c 'for f; do if [ -e "$f" ] || [ -L "$f" ]; then printf "%s\0" "$f"; fi; done' sh) |
        tar -C "$src" --null -T - -cf - | tar -C "$dest" -xf -
else
    tar -C "$src" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$dest" -xf -
fi
[ -f "$dest/debian/changelog" ] || { echo "copy-tree: no debian/changelog in the copy of $src" >&2; exit 1; }
