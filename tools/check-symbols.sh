#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Holds a Debian symbols file to the shared library it describes, with
# dpkg-gensymbols: every function the library exports must be listed, and
# every listed one exported. The version given to dpkg-gensymbols is past
# any the file names, since it takes a listed function from a later version
# than its own as not there yet.
#   tools/check-symbols.sh LIBRARY SYMBOLS-FILE
set -eu
[ $# -eq 2 ] || { echo "usage: $0 LIBRARY SYMBOLS-FILE" >&2; exit 2; }
library=$(realpath "$1") symbols=$(realpath "$2")
package=$(sed -n '1s/^[^ ]* \([^ ]*\) .*/\1/p' "$symbols")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
dpkg-gensymbols -c4 -p"$package" -v99999 -e"$library" -I"$symbols" -O"$work/found" >"$work/log" 2>&1 || {
  cat "$work/log"
  echo "$symbols and the functions that $library exports differ: + exported, not listed; - listed, not exported"
  exit 1
}
