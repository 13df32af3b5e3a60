#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build folder of their own and runs each
# target for RUNS executions (default 10 million), one after the other: the
# scale frame reader, the box string, the reader's text and the two TCP
# conveyors' streams (Aplipack and Vimbrel), a label printer's host status,
# the serial ports' packet splitter and their INI settings files.
#   scripts/fuzz.sh [RUNS] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${1:-10000000}"
shift || true
alvos=(fuzz_balanca fuzz_caixa fuzz_leitor fuzz_aplipack fuzz_vimbrel fuzz_impressora fuzz_pacotes fuzz_ini)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRODUCAO_FUZZ=ON >/dev/null
cmake --build "$build" --target "${alvos[@]}" -j"${JOBS:-2}"

# A few inputs of the kinds each target reads, so the runs start from real shapes.
corpus="$build/corpus"
mkdir -p "$corpus/balanca" "$corpus/caixa" "$corpus/leitor" "$corpus/aplipack" "$corpus/vimbrel" \
  "$corpus/impressora" "$corpus/pacotes" "$corpus/ini"
printf '\x00\x04\x00\x00\x06\x00\x00\x03\x00\x00\x01S\x01\x02\x00\x02S  001250\xfeab\x02S  001250ABCDEFGHIJKLMNOP' \
  >"$corpus/balanca/seed-1"
printf '\x01\x04\x00\x00\x06\x00\x00\x03\x00\x00\x01S\x00\x02\x0a\x02M  01.250\xfe\x02S  00-125\r\n\xfeS  9' \
  >"$corpus/balanca/seed-2"
# Box strings: first byte bit 0 UTF-16, bit 1 decimal point, bit 2 pieces required.
etiqueta='0000123450000000123CN0050'
printf '\x00%s12500g' "$etiqueta" >"$corpus/caixa/seed-1"
printf '\x06%s12500.5g' "$etiqueta" >"$corpus/caixa/seed-2"
printf '\x04000012345000000012 CN0000 1,250g' >"$corpus/caixa/seed-3"
printf '\x0000000000000000000000000000000g' >"$corpus/caixa/seed-4"
{ printf '\x01'; printf '%s12500,5g' "$etiqueta" | sed 's/./&\x00/g'; } >"$corpus/caixa/seed-5"
# Reader texts: first byte bit 0 UTF-16.
printf '\x00%s' "$etiqueta" >"$corpus/leitor/seed-1"
printf '\x00  %s\r\n' "$etiqueta" >"$corpus/leitor/seed-2"
printf '\x00000012345       123CN005' >"$corpus/leitor/seed-3"
printf '\x00\x02%s\x03' "$etiqueta" >"$corpus/leitor/seed-4"
{ printf '\x01'; printf '%s' "$etiqueta" | sed 's/./&\x00/g'; } >"$corpus/leitor/seed-5"

# Conveyor streams: byte 0 options (bit 0 decimal point, bits 1-2 code page,
# Aplipack bits 3-6 the pre-label id's width), byte 1 how the stream is cut
# into reads (bits 0-1: 1, 7, 61 bytes or all at once), then the stream.
texto_aplipack='01A000123 012345005 20.50'
printf '\x01\x03%s\r\n' "$texto_aplipack" >"$corpus/aplipack/seed-1"
printf '\x00\x00%s\r01A000124 012345006 19.75\n01NO LEIDO\x0301B000001 000000101  0.00\r' \
  "$texto_aplipack" >"$corpus/aplipack/seed-2"
printf '\x4a\x05  000000  000123005 -1.5\r  A1      12x456005 9e307\r  A1        12345005 1e-7\r' \
  >"$corpus/aplipack/seed-3"
{ printf '\x02\x06'; head -c 600 /dev/zero | tr '\0' 'x'; printf '\r%s\x80\x9f\xa4' "$texto_aplipack"; } \
  >"$corpus/aplipack/seed-4"
caixa_vimbrel='0000123451300000001R1001%20500g'
printf '\x01\x03%s' "$caixa_vimbrel" >"$corpus/vimbrel/seed-1"
printf '\x00\x00%s0000123451300000002R1002%%19500,5g\r\n0000123451300000003R10  %%1g' "$caixa_vimbrel" \
  >"$corpus/vimbrel/seed-2"
printf '\x05\x06%%g%%%%gg\x00%s\x03 000000000000000000000000000%%0g\xe3\x80\x9f\xa4' "$caixa_vimbrel" \
  >"$corpus/vimbrel/seed-3"
{ printf '\x02\x01'; head -c 600 /dev/zero | tr '\0' '7'; printf '\n%s' "$caixa_vimbrel"; } >"$corpus/vimbrel/seed-4"
# Host status answers: a ready printer, one out of paper and paused.
printf '\x02030,0,0,1218,000,0,0,0,000,0,0,0\x03\r\n\x02001,0,0,0,1,2,6,0,00000000,0,000\x03\r\n\x020000,0\x03\r\n' \
  >"$corpus/impressora/seed-1"
printf '\x02030,1,1,1218,002,0,0,1,000,0,0,0\x03\r\n\x02001,0,1,1,1,K,6,1,00000002,0,000\x03\r\n\x020000,1\x03\r\n' \
  >"$corpus/impressora/seed-2"

# Packet splitter: byte 0 the start and stop texts, byte 1 the packet length
# and the longest packet, byte 2 how the stream is cut, then the stream.
printf '\x07\x00\x05\x02S  001250\x03\x02S  0012\x0250\x03\x03' >"$corpus/pacotes/seed-1"
printf '\x15\x28\x0bST0000123450000000123CN0050%%12500g' >"$corpus/pacotes/seed-2"
printf '\x00\x05\x01S  001250ABCDEFGHIJ' >"$corpus/pacotes/seed-3"
# INI files: byte 0 the section read and the one left alone, then the file.
printf '\x04[COM1]\r\nBaudRate=9600\r\n;Parity=N\r\n[Balanca]\nInicio = \x02\n Fim=\x03 \n[COM1]\nStopBits=1\n' \
  >"$corpus/ini/seed-1"
printf '\x09key=before\n[]\n=no key\n[ leitor ]\na=b=c\n[x]=y\n' >"$corpus/ini/seed-2"

declare -A tamanho=([fuzz_balanca]=512 [fuzz_caixa]=256 [fuzz_leitor]=128 [fuzz_aplipack]=1024
  [fuzz_vimbrel]=1024 [fuzz_impressora]=256 [fuzz_pacotes]=512 [fuzz_ini]=1024)
for alvo in "${alvos[@]}"; do
  echo "== $alvo: $runs runs"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    "$build/bin/$alvo" -runs="$runs" -max_len="${tamanho[$alvo]}" -print_final_stats=1 "$@" \
    "$corpus/${alvo#fuzz_}"
done
