"""Decodes a JPEG file with PIL: prints "mode width height" on a line, then the pixels.

PIL reads the markers itself (in Python) before libjpeg decodes the scan, so a stream it takes
is one that an ordinary image library takes. An error leaves a non-zero exit status.
"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    if image.format != "JPEG":
        sys.exit("not a JPEG stream: %s" % image.format)
    image.load()
    out = sys.stdout.buffer
    out.write(("%s %d %d\n" % (image.mode, image.width, image.height)).encode())
    out.write(image.tobytes())
