#!/usr/bin/python3
"""Checks a packet-written session of a flat disc image with pycdlib and
gathers each file's bytes independently of our reader.

  session_check.py IMAGE OUTDIR [SESSION_START]

pycdlib opens the image (it checks the descriptors, both-endian fields, the
path tables against the directories); with SESSION_START the descriptors of
the session starting there are read instead of those at block 16 (its
directory records hold absolute addresses, as on a multi-session disc).
For every file of the Joliet tree it prints

  FILE <joliet path> <lba> <size> <unit> <gap>

and writes the file, gathered from the image unit by unit (unit blocks of
data, then gap blocks skipped; ECMA-119 6.4.3), to OUTDIR/<joliet path>.
"""
import io
import os
import sys

import pycdlib

BLOCK = 2048


class SessionView(io.RawIOBase):
    """The image with blocks 16 onwards of the session at `start` shown at
    block 16, so that a reader looking at block 16 finds that session's
    volume descriptors."""

    def __init__(self, data, start):
        self.data = data
        self.start = start
        self.pos = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        base = {0: 0, 1: self.pos, 2: len(self.data)}[whence]
        self.pos = base + offset
        return self.pos

    def tell(self):
        return self.pos

    def readinto(self, b):
        n = len(b)
        out = bytearray()
        while len(out) < n and self.pos < len(self.data):
            block = self.pos // BLOCK
            src = self.pos
            if 16 <= block < 32 and self.start:
                src = self.pos + self.start * BLOCK
            take = min(n - len(out), BLOCK - self.pos % BLOCK)
            out += self.data[src:src + take]
            self.pos += take
        b[:len(out)] = out
        return len(out)


def gather(data, lba, size, unit, gap):
    blocks = (size + BLOCK - 1) // BLOCK
    out = bytearray()
    for k in range(blocks):
        at = lba + k if unit == 0 else lba + (k // unit) * (unit + gap) + k % unit
        out += data[at * BLOCK:(at + 1) * BLOCK]
    return bytes(out[:size])


def main():
    image, outdir = sys.argv[1], sys.argv[2]
    start = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with open(image, 'rb') as f:
        data = f.read()
    iso = pycdlib.PyCdlib()
    iso.open_fp(SessionView(data, start))
    for dirname, _, files in iso.walk(joliet_path='/'):
        base = dirname.rstrip('/')
        for name in files:
            jpath = base + '/' + name
            rec = iso.get_record(joliet_path=jpath)
            lba, size = rec.extent_location(), rec.get_data_length()
            unit, gap = rec.file_unit_size, rec.interleave_gap_size
            shown = jpath[:-2] if jpath.endswith(';1') else jpath
            print('FILE', shown, lba, size, unit, gap)
            dest = os.path.join(outdir, shown.lstrip('/'))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, 'wb') as out:
                out.write(gather(data, lba, size, unit, gap))
    # The primary records must declare the same units as the Joliet ones.
    for dirname, _, files in iso.walk(iso_path='/'):
        base = dirname.rstrip('/')
        for name in files:
            rec = iso.get_record(iso_path=base + '/' + name)
            print('ISO', base + '/' + name, rec.extent_location(), rec.get_data_length(),
                  rec.file_unit_size, rec.interleave_gap_size)
    iso.close()


if __name__ == '__main__':
    main()
