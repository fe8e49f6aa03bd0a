#!/usr/bin/env python3
"""Writes zel5x0r2-wlan-1.10.zlib, a stand-in for the radio module's firmware.

The module runs an ESP32. Its bootloader takes the application image as a zlib
stream and inflates it while it writes the flash, so the updater stores that
stream unchanged. The real image is not available to us; this script builds a
synthetic application image that is well formed in Espressif's layout and has
the real firmware's sizes: 784724 bytes inflated, 484241 bytes compressed.

Image layout (all numbers little endian):
  8-byte header        magic 0xE9, segment count, SPI mode, SPI speed/size,
                       entry point (u32)
  16-byte ext. header  WP pin, 3 drive settings, chip id (u16), min chip
                       revision (u8), min/max full revision (u16 each),
                       4 reserved bytes, hash appended flag (u8)
  segments             load address (u32), data length (u32), data
  zero padding         up to the last byte of a 16-byte block
  checksum             0xEF xor every segment data byte
  SHA-256              of everything before it
The image is followed by 0xFF up to the full image size.

Segment contents mix pseudo-random bytes, which do not compress, with
instruction- and string-like data, which does. The script searches for the
share of random bytes that makes the compressed stream exactly the target size.
The output depends only on the seed and on zlib's deflate; with another zlib
build the search still hits the target size, though the bytes may differ.
"""

import functools
import hashlib
import operator
import pathlib
import random
import struct
import sys
import zlib

OUTPUT = pathlib.Path(__file__).with_name("zel5x0r2-wlan-1.10.zlib")
IMAGE_SIZE = 784724
COMPRESSED_SIZE = 484241
SEED = 0x5E0110
COMPRESSION_LEVEL = 9

ENTRY_POINT = 0x40081060
SPI_MODE_DIO = 2
SPI_4MB_40MHZ = 0x20
CHIP_ESP32 = 0
MAX_CHIP_REVISION = 399  # v3.99
FLASH_PAGE = 0x10000

# (load address, data length, flavour). Segments loaded into the flash windows
# (DROM, IROM) must sit at a file offset congruent to their load address modulo
# the 64 KiB flash page, because the cache maps them page by page; the lengths
# are chosen so that both do.
SEGMENTS = [
    (0x3F400020, 167912, "text"),  # DROM: constants and strings
    (0x3FFB0000, 12288, "text"),   # DRAM: initialised data
    (0x40080000, 81920, "code"),   # IRAM: code run from internal RAM
    (0x400D0020, 512000, "code"),  # IROM: code run from flash
]
FLASH_WINDOWS = [(0x3F400000, 0x3F800000), (0x400D0000, 0x40400000)]  # DROM, IROM

HEADER_SIZE = 8 + 16
SEGMENT_HEADER_SIZE = 8
MIX_BLOCK = 4096
SCAN = 4096  # counts tried on each side of the binary search result

TEXT_TOKENS = [
    b"wifi", b"sta", b"connected", b"disconnected", b"rssi=%d", b"channel %u",
    b"logger", b"sample", b"upload", b"timeout", b"retry %d/%d", b"E (%u) ",
    b"W (%u) ", b"I (%u) ", b"nvs", b"partition", b"ota", b"mqtt", b"http",
    b"%s: ", b"0x%08x", b"\n\x00", b"\x00\x00\x00\x00", b"ok", b"failed",
]
CODE_TOKENS = [
    b"\x36\x41\x00", b"\x1d\xf0", b"\x0c\x02", b"\x81", b"\xe0\x08\x00",
    b"\x22\xa0\x00", b"\xa2\x21\x00", b"\x0d\xf0", b"\x20\x20\x74", b"\x56",
    b"\x65", b"\x66\x12", b"\xc0\x20\x00", b"\x91", b"\x82\xa1\x00",
]


def structured(rng, flavour, length):
    """Bytes that look like code or string tables: tokens from a small
    vocabulary, each followed by one operand byte from a narrow range."""
    tokens = TEXT_TOKENS if flavour == "text" else CODE_TOKENS
    parts, size = [], 0
    while size < length:
        part = rng.choice(tokens) + bytes([rng.randrange(16)])
        parts.append(part)
        size += len(part)
    return b"".join(parts)[:length]


def mix(plain, noise, random_bytes):
    """Spreads random_bytes bytes of noise over plain: every block of
    MIX_BLOCK bytes starts with its share of noise and continues with plain
    data. More random bytes never take noise away from any block."""
    blocks = (len(plain) + MIX_BLOCK - 1) // MIX_BLOCK
    share, extra = divmod(random_bytes, blocks)
    out = bytearray(plain)
    for block in range(blocks):
        start = block * MIX_BLOCK
        end = min(start + share + (block < extra), start + MIX_BLOCK, len(out))
        out[start:end] = noise[start:end]
    return bytes(out)


def checksum(segment_data):
    return functools.reduce(operator.xor, b"".join(segment_data), 0xEF)


def image_header():
    header = struct.pack("<BBBBI", 0xE9, len(SEGMENTS), SPI_MODE_DIO,
                         SPI_4MB_40MHZ, ENTRY_POINT)
    extended = struct.pack("<B3sHBHH4sB", 0xEE, bytes(3), CHIP_ESP32, 0, 0,
                           MAX_CHIP_REVISION, bytes(4), 1)
    return header + extended


def build_image(segment_data):
    """The inflated firmware: header, segments, checksum, hash, 0xFF fill."""
    body = bytearray(image_header())
    for (address, _, _), data in zip(SEGMENTS, segment_data):
        body += struct.pack("<II", address, len(data)) + data
    body += bytes(15 - len(body) % 16)
    body.append(checksum(segment_data))
    body += hashlib.sha256(body).digest()
    if len(body) > IMAGE_SIZE:
        sys.exit(f"segments too large: image is {len(body)} bytes")
    return bytes(body) + b"\xff" * (IMAGE_SIZE - len(body))


def check_flash_alignment():
    offset = HEADER_SIZE
    for address, length, _ in SEGMENTS:
        offset += SEGMENT_HEADER_SIZE
        if any(low <= address < high for low, high in FLASH_WINDOWS):
            assert offset % FLASH_PAGE == address % FLASH_PAGE, hex(address)
        offset += length


class Candidates:
    """Compressed firmware as a function of the number of random bytes."""

    def __init__(self):
        rng = random.Random(SEED)
        self.plain = [structured(rng, flavour, length)
                      for _, length, flavour in SEGMENTS]
        self.noise = [rng.randbytes(length) for _, length, _ in SEGMENTS]
        self.capacity = sum(length for _, length, _ in SEGMENTS)

    def stream(self, random_bytes):
        segment_data = []
        for plain, noise in zip(self.plain, self.noise):
            share = random_bytes * len(plain) // self.capacity
            segment_data.append(mix(plain, noise, share))
        return zlib.compress(build_image(segment_data), COMPRESSION_LEVEL)


def search(candidates):
    """Binary search for the first count that reaches the target size, then a
    scan around it: the size is only roughly monotonic in the count."""
    low, high = 0, candidates.capacity
    if len(candidates.stream(high)) < COMPRESSED_SIZE:
        sys.exit("all-random segments compress below the target size")
    while low < high:
        middle = (low + high) // 2
        if len(candidates.stream(middle)) < COMPRESSED_SIZE:
            low = middle + 1
        else:
            high = middle
    window = range(max(low - SCAN, 0), min(low + SCAN, candidates.capacity) + 1)
    for count in sorted(window, key=lambda candidate: abs(candidate - low)):
        stream = candidates.stream(count)
        if len(stream) == COMPRESSED_SIZE:
            return stream
    sys.exit(f"no split near {low} random bytes gives {COMPRESSED_SIZE} bytes")


def main():
    check_flash_alignment()
    stream = search(Candidates())
    assert len(zlib.decompress(stream)) == IMAGE_SIZE
    OUTPUT.write_bytes(stream)
    print(f"wrote {OUTPUT.name}: {len(stream)} bytes, "
          f"{IMAGE_SIZE} inflated, sha256 {hashlib.sha256(stream).hexdigest()}")


if __name__ == "__main__":
    main()
