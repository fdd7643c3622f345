#!/usr/bin/python3
"""Opens an ISO image with pycdlib (which checks both-endian fields, the path
tables against the directories and the descriptors) and prints its trees:

  ISO <path> <size>          every file and directory of the primary tree
  JOLIET <path> <size>       the same for the Joliet tree, when present
  DATA <iso path> <sha256>   file contents, with --data
"""
import hashlib
import io
import sys

import pycdlib


def main():
    image = sys.argv[1]
    want_data = '--data' in sys.argv
    iso = pycdlib.PyCdlib()
    iso.open(image)
    for kind, key in (('ISO', 'iso_path'), ('JOLIET', 'joliet_path')):
        if kind == 'JOLIET' and not iso.has_joliet():
            continue
        for dirname, dirs, files in iso.walk(**{key: '/'}):
            base = dirname.rstrip('/')
            for d in dirs:
                print(kind, base + '/' + d, 'DIR')
            for f in files:
                path = base + '/' + f
                rec = iso.get_record(**{key: path})
                print(kind, path, rec.get_data_length())
                if want_data and kind == 'ISO':
                    out = io.BytesIO()
                    iso.get_file_from_iso_fp(out, iso_path=path)
                    print('DATA', path, hashlib.sha256(out.getvalue()).hexdigest())
    iso.close()


if __name__ == '__main__':
    main()
