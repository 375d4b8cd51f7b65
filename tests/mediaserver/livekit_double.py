"""A LiveKit media server double for Plendix's tests and try-out.

Speaks LiveKit's v0 client signalling on ws://127.0.0.1:PORT/rtc, relays
audio, video and data between the people in a room through aiortc, and takes
scripted events on a loopback HTTP control port. The API key and secret come
from the environment (PLENDIX_MEDIA_API_KEY, PLENDIX_MEDIA_API_SECRET), never
from the command line, where other users of the machine could read them.

Once it listens it prints one line on standard output:
  media server double listening on ws://127.0.0.1:P control http://127.0.0.1:C
Run it with Debian's own /usr/bin/python3, which sees python3-aiortc."""
import argparse
import asyncio
import os
import resource
import signal
import sys

import websockets

from access import Keys
from control import Control
from logbook import log
from media_server import MediaServer

# A signalling frame holds one request; offers with many m-lines stay far
# below this.
MAX_SIGNAL_FRAME_BYTES = 1024 * 1024


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="signalling port; 0 picks a free one")
    parser.add_argument("--control-port", type=int, default=0, help="control port; 0 picks a free one")
    parser.add_argument("--lifetime", type=float, default=3600.0,
                        help="seconds after which the double exits by itself")
    parser.add_argument("--guest", action="append", default=[], metavar="ROOM=NAME",
                        help="seat a scripted guest in a room from the start")
    return parser.parse_args()


async def serve(options):
    keys = Keys(os.environ.get("PLENDIX_MEDIA_API_KEY", ""), os.environ.get("PLENDIX_MEDIA_API_SECRET", ""))
    server = MediaServer(keys)
    control = Control(server)
    stop = asyncio.get_running_loop().create_future()
    for signum in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(signum, lambda: stop.done() or stop.set_result(None))
    async with websockets.serve(server.serve, "127.0.0.1", options.port, process_request=server.process_request,
                                max_size=MAX_SIGNAL_FRAME_BYTES, max_queue=64) as signalling:
        control_server = await asyncio.start_server(control.handle, "127.0.0.1", options.control_port,
                                                    limit=MAX_SIGNAL_FRAME_BYTES)
        for seat in options.guest:
            room, _, name = seat.partition("=")
            await control.commands["/guest"]({"room": room, "name": name or "Guest"})
        port = signalling.sockets[0].getsockname()[1]
        control_port = control_server.sockets[0].getsockname()[1]
        print(f"media server double listening on ws://127.0.0.1:{port} control http://127.0.0.1:{control_port}",
              flush=True)
        try:
            await asyncio.wait_for(stop, options.lifetime)
        except asyncio.TimeoutError:
            log(f"lifetime of {options.lifetime:.0f} s is over")
        control_server.close()
    usage = resource.getrusage(resource.RUSAGE_SELF)
    log(f"CPU {usage.ru_utime + usage.ru_stime:.2f} s, peak RSS {usage.ru_maxrss // 1024} MB")


def main():
    options = arguments()
    try:
        asyncio.run(serve(options))
    except ValueError as error:
        print(f"media server double: {error}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
