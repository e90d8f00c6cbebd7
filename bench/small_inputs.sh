#!/bin/sh
# Time and peak resident memory of texora-cli baking the default sphere from small pictures that
# claim huge sizes (each under 1 MB, written here by python3), with and without
# --source-alpha on. None may take more than 1.2 GB or 10 s, whether it is read or refused.
#
# Usage: bench/small_inputs.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
cli="$build/texora-cli"
if [ ! -x "$cli" ]; then
    echo "$cli not found: build the target texora-cli first" >&2
    exit 2
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import struct, sys, zlib
out = sys.argv[1]

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

def png(name, width, height, depth, colour, row, extra=b''):
    packer = zlib.compressobj(9)
    parts, left, step = [], height, 1 << 16
    while left:
        n = min(left, step)
        parts.append(packer.compress(row * n))
        left -= n
    parts.append(packer.flush())
    header = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0)
    with open(f'{out}/{name}', 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra + chunk(b'IDAT', b''.join(parts)) +
                chunk(b'IEND', b''))

def segment(marker, body):
    return bytes([0xff, marker]) + struct.pack('>H', len(body) + 2) + body

def jpeg(name, side, components, ac_scans):
    # Progressive; every DC difference and every end of band a one-bit code.
    data = b'\xff\xd8' + segment(0xdb, bytes(1) + bytes([1]) * 64)
    sof = struct.pack('>BHHB', 8, side, side, len(components))
    for i, sampling in enumerate(components):
        sof += bytes([i + 1, sampling, 0])
    data += segment(0xc2, sof) + segment(0xc4, bytes([0, 1]) + bytes(16)) + \
        segment(0xc4, bytes([0x10, 1]) + bytes(15) + bytes([0xe0]))
    mcus = (side // (8 * (components[0] >> 4))) ** 2
    blocks = mcus * sum((s >> 4) * (s & 15) for s in components)
    data += segment(0xda, bytes([len(components)]) + b''.join(bytes([i + 1, 0]) for i in range(len(components))) +
                    bytes(3)) + bytes(blocks // 8)
    runs = -(-((side // 8) ** 2) // 32767)
    bits = ('0' + '1' * 14) * runs
    bits += '1' * (-len(bits) % 8)
    coded = bytearray()
    for k in range(0, len(bits), 8):
        coded.append(int(bits[k:k + 8], 2))
        if coded[-1] == 0xff:
            coded.append(0)
    for _ in range(ac_scans):
        data += segment(0xda, bytes([1, 1, 0, 1, 63, 0])) + bytes(coded)
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data + b'\xff\xd9')

png('one-bit-16384.png', 16384, 16384, 1, 0, bytes(1 + 2048))
png('one-bit-alpha-16384.png', 16384, 16384, 1, 3, bytes(1 + 2048),
    chunk(b'PLTE', bytes([0, 0, 0, 30, 60, 200])) + chunk(b'tRNS', bytes(1)))
png('grey-alpha-16384.png', 16384, 16384, 8, 4, bytes(1 + 2 * 16384))
png('one-bit-strip.png', 1, 1 << 28, 1, 0, bytes(2))
jpeg('dc-scan-16384.jpg', 16384, [0x22, 0x11, 0x11], 0)
jpeg('dc-scan-12288.jpg', 12288, [0x22, 0x11, 0x11], 0)
jpeg('many-scans-4096.jpg', 4096, [0x11], 600)
jpeg('many-scans-11264.jpg', 11264, [0x11], 400)
rle = bytearray(b'BM' + struct.pack('<IHHI', 1080, 0, 0, 1078))
rle += struct.pack('<IiiHHIIiiII', 40, 16384, 16384, 1, 8, 1, 2, 2835, 2835, 256, 0) + bytes(1024) + b'\x00\x01'
with open(f'{out}/rle8-16384.bmp', 'wb') as f:
    f.write(rle)
PY

status=0
printf '%-26s %9s %7s %12s %s\n' input bytes alpha "peak (KB)" "seconds, result"
for file in "$dir"/*.png "$dir"/*.jpg "$dir"/*.bmp; do
    for alpha in off on; do
        set -- "$cli" bake --sphere --type xray --source "0=$file" --source-alpha "$alpha" --out "$dir/o.png" \
            --overwrite
        /usr/bin/time -v "$@" > /dev/null 2> "$dir/time.txt" && result=read || result=refused
        figures=$(awk -F': ' '
            /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (k = 1; k <= n; ++k) s = s * 60 + t[k] }
            /Maximum resident set size/ { kb = $2 }
            END { printf "%.2f %d\n", s, kb }' "$dir/time.txt")
        seconds=${figures% *}
        kb=${figures#* }
        printf '%-26s %9s %7s %12s %s\n' "$(basename "$file")" "$(wc -c < "$file")" "$alpha" "$kb" "$seconds, $result"
        if [ "$kb" -gt 1200000 ] || [ "$(awk -v s="$seconds" 'BEGIN { print (s > 10) }')" = 1 ]; then
            echo "  over 1.2 GB or 10 s" >&2
            status=1
        fi
    done
done
exit $status
