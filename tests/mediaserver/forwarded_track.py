"""What one m-line of a subscriber connection sends: a track whose source
the double can change, stop and start again while the line stays up.

aiortc's sender keeps awaiting the frame of the track it was reading when
the track is replaced, and a relay copy that was stopped never wakes it: the
line would then stay silent for good, whatever is sent on it later. A line
reused for another publisher's track, or a track paused and resumed, would
never show its media. The sender therefore reads this track for as long as
the line lives, and only the source behind it changes. A pause drops the
source's frames here, so the line stays as it is."""
import asyncio

from aiortc.mediastreams import MediaStreamError, MediaStreamTrack


class ForwardedTrack(MediaStreamTrack):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
        self._source = None
        self._switched = asyncio.Event()
        self.paused = False
        self.forwarded = 0

    def switch(self, source):
        """Sends from source from its next frame on; None sends nothing. The
        source it replaces is stopped, so the relay lets go of it."""
        previous, self._source = self._source, source
        self._switched.set()
        if previous is not None and previous is not source:
            previous.stop()

    async def recv(self):
        while True:
            if self.readyState != "live":
                raise MediaStreamError
            source = self._source
            self._switched.clear()
            if source is None:
                await self._switched.wait()
                continue
            frame = asyncio.ensure_future(source.recv())
            switched = asyncio.ensure_future(self._switched.wait())
            try:
                done, _ = await asyncio.wait({frame, switched}, return_when=asyncio.FIRST_COMPLETED)
            finally:
                switched.cancel()
                if not frame.done():
                    frame.cancel()
            if frame not in done:
                continue
            try:
                result = frame.result()
            except MediaStreamError:
                # The publisher's track ended; the line waits for another.
                if self._source is source:
                    self._source = None
                continue
            if not self.paused:
                self.forwarded += 1
                return result

    def stop(self):
        self.switch(None)
        super().stop()
        self._switched.set()
