#!/usr/bin/env bash
# Writes settings store files into the registry fuzzer's corpus folder ($1): the shapes the store must
# read or keep as they are, so fuzzing starts from them.
set -euo pipefail
corpus="$1"
mkdir -p "$corpus"
key='[HKEY_CURRENT_USER\Software\ORVELsoft\KAZMO-Zip\Main]'
printf 'REGEDIT4\n\n%s\n"Language"="English"\n"Dir"=" C:\\\\tmp \\"x\\""\n@="default"\n' "$key" >"$corpus/plain.reg"
printf 'REGEDIT4\r\n\r\n%s\r\n"Count"=dword:0000002a\r\n"Path"=hex(2):25,00,48,00\r\n' "$key" >"$corpus/crlf.reg"
printf 'REGEDIT4\n\n%s\n"Bin"=hex:01,02,03,\\\n  04,05,\\\n  06\n"Next"="after"\n' "$key" >"$corpus/continued.reg"
printf '\xef\xbb\xbfWindows Registry Editor Version 5.00\n\n%s\n"Gone"=-\n"Other"=qword:1\n[-%s\n' \
  "$key" "${key#[}" >"$corpus/deletions.reg"
printf 'REGEDIT4\n; a comment\n%s\n"Caf\xe9"="cr\xe8me"\n[HKEY_CURRENT_USER\\\\Software\\\\ORVELsoft\\\\KAZMO-Zip\\\\Main\\\\lv]\n"Style"=" 3"\n' \
  "$key" >"$corpus/latin1.reg"
printf 'REGEDIT4\n\n[HKEY_CLASSES_ROOT\\.zip]\n@="KAZMO-Zip.Archive"\n[HKEY_CURRENT_USER\n"Half"="open' >"$corpus/unfinished.reg"
printf '[HKEY_CURRENT_USER\\Software]\n"NoHeader"="x"\n' >"$corpus/noheader.reg"
