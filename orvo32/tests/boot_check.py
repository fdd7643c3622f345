#!/usr/bin/python3
"""Reads the El Torito boot catalog of one session of a flat disc image with
pycdlib.

  boot_check.py IMAGE [SESSION_START]

The session's volume descriptors are shown at block 16 (as session_check.py
does); the boot record's catalog address and the catalog's entries are
absolute. Prints

  CATALOG <lba>
  ENTRY <boot indicator> <media type> <load segment> <sector count> <load rba>
"""
import sys

import pycdlib

from session_check import SessionView


def main():
    image = sys.argv[1]
    start = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    with open(image, 'rb') as f:
        data = f.read()
    iso = pycdlib.PyCdlib()
    iso.open_fp(SessionView(data, start))
    cat = iso.eltorito_boot_catalog
    if cat is None:
        print('NO CATALOG')
        return 1
    print('CATALOG', cat.extent_location())
    e = cat.initial_entry
    print('ENTRY', hex(e.boot_indicator), e.boot_media_type, e.load_segment, e.sector_count, e.load_rba)
    iso.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
