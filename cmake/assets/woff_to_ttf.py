#!/usr/bin/env python3
"""Turns one WOFF face into a TrueType file that names its family plainly.

The web font packages name each weight as a family of its own ("Bricolage
Grotesque Medium"); the typographic family and style names added here let the
font database group the weights under one family and pick them by weight.
"""
import sys

from fontTools.ttLib import TTFont

WINDOWS_ENGLISH = (3, 1, 0x409)


def main(source, target, family, style):
    font = TTFont(source)
    font.flavor = None
    names = font["name"]
    names.setName(family, 16, *WINDOWS_ENGLISH)
    names.setName(style, 17, *WINDOWS_ENGLISH)
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: woff_to_ttf.py SOURCE.woff TARGET.ttf FAMILY STYLE")
    main(*sys.argv[1:])
