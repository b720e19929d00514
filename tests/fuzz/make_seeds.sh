#!/usr/bin/env bash
# Writes hostile and unusual archives into the fuzzer's corpus folder ($1): the shapes the engine must
# refuse or read in a particular way, so fuzzing starts from them.
set -euo pipefail
corpus="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../unzip32/fixtures.py"
for kind in dupzip64 diskcounts diskcounts64 zip64end twoends localmethod localcrypt cryptshort aesshort \
  aesfield unicodepath unicodepath-stale nulname overlap badlocal hugesize bomb bomb-zip64 bomb-twoends \
  locatorpast badextra nooffset nooffset-prefixed; do
  python3 "$fixtures" "$kind" "$corpus/$kind.zip"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'secret text\n' >"$work/s.txt"
(cd "$work" && 7zz a -bso0 -tzip -mem=AES256 -psecret "$corpus/aes.zip" s.txt >/dev/null)
# A program in front of an archive whose offsets do not count it.
printf '#!/bin/sh\nexit 0\n' >"$work/stub"
cat "$work/stub" "$corpus/zip64end.zip" >"$corpus/sfx.zip"
