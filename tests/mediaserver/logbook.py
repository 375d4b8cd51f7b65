"""One log line format for the whole double, on standard error so that
standard output keeps only the line that says where it listens."""
import sys
import time

_START = time.monotonic()


def log(*parts):
    print(f"[media {1000 * (time.monotonic() - _START):8.0f} ms]", *parts, file=sys.stderr, flush=True)
