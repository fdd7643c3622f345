#!/usr/bin/python3
"""Reads a flat session image with pycdlib (which checks the descriptors, the
path tables against the directories and the both-endian fields) and copies
every folder and file of its Joliet tree into a folder:

  python3 flat_check.py IMAGE OUTDIR

Prints one line per file of each tree, and the recorded date of each Joliet
file:
  ISO <path> <size> <file unit size> <interleave gap>
  JOLIET <path> <size> <file unit size> <interleave gap>
  DATE <joliet path> YYYY-MM-DD HH:MM:SS
"""
import os
import sys

import pycdlib


def main():
    image, outdir = sys.argv[1], sys.argv[2]
    iso = pycdlib.PyCdlib()
    iso.open(image)
    for kind, key in (('ISO', 'iso_path'), ('JOLIET', 'joliet_path')):
        for dirname, _dirs, files in iso.walk(**{key: '/'}):
            base = dirname.rstrip('/')
            if kind == 'JOLIET':
                os.makedirs(os.path.join(outdir, base.lstrip('/')), exist_ok=True)
            for f in files:
                path = base + '/' + f
                rec = iso.get_record(**{key: path})
                print(kind, path, rec.get_data_length(), rec.file_unit_size, rec.interleave_gap_size)
                if kind != 'JOLIET':
                    continue
                d = rec.date
                print('DATE %s %04d-%02d-%02d %02d:%02d:%02d' % (path, 1900 + d.years_since_1900, d.month,
                                                               d.day_of_month, d.hour, d.minute, d.second))
                host = os.path.join(outdir, path.lstrip('/').rsplit(';', 1)[0])
                os.makedirs(os.path.dirname(host), exist_ok=True)
                with open(host, 'wb') as out:
                    iso.get_file_from_iso_fp(out, joliet_path=path)
    iso.close()


if __name__ == '__main__':
    main()
