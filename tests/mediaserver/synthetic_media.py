"""The guest's camera and microphone: a moving test pattern and a tone or a
speech-like murmur, paced in real time."""
import asyncio
import fractions
import math
import time

import numpy as np
from av import AudioFrame, VideoFrame
from aiortc.mediastreams import MediaStreamError, MediaStreamTrack

AUDIO_RATE = 48000
AUDIO_SAMPLES = 960  # 20 ms, Opus's frame
VIDEO_CLOCK = 90000


def _ensure_live(track):
    # A relay keeps asking a source until it says it has ended.
    if track.readyState != "live":
        raise MediaStreamError


class _Pacer:
    def __init__(self):
        self.start = None

    async def wait_until(self, seconds_from_start):
        if self.start is None:
            self.start = time.monotonic()
        delay = self.start + seconds_from_start - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)


class TestPatternCamera(MediaStreamTrack):
    """Colour bars with a bright block sweeping across, so that a viewer sees
    at once whether the picture moves."""

    kind = "video"

    def __init__(self, width=640, height=360, fps=15):
        super().__init__()
        self.width, self.height, self.fps = width, height, fps
        self.index = 0
        self.pacer = _Pacer()
        colours = np.array([[235, 235, 235], [235, 235, 16], [16, 235, 235], [16, 235, 16],
                            [235, 16, 235], [235, 16, 16], [16, 16, 235], [40, 40, 40]], dtype=np.uint8)
        bar = np.repeat(colours, math.ceil(width / len(colours)), axis=0)[:width]
        self.bars = np.repeat(bar[np.newaxis, :, :], height, axis=0)

    async def recv(self):
        _ensure_live(self)
        await self.pacer.wait_until(self.index / self.fps)
        picture = self.bars.copy()
        side = self.height // 4
        x = (self.index * 8) % (self.width - side)
        y = (self.height - side) // 2
        picture[y:y + side, x:x + side] = 255
        frame = VideoFrame.from_ndarray(picture, format="rgb24")
        frame.pts = self.index * VIDEO_CLOCK // self.fps
        frame.time_base = fractions.Fraction(1, VIDEO_CLOCK)
        self.index += 1
        return frame


class SyntheticVoice(MediaStreamTrack):
    """A steady tone, or syllable-like bursts of a gliding voiced sound with
    pauses between phrases, loud enough for a speaking indicator."""

    kind = "audio"

    def __init__(self, style="speech", frequency=220.0):
        super().__init__()
        self.style = style
        self.frequency = frequency
        self.samples_sent = 0
        self.pacer = _Pacer()

    def is_speaking_at(self, seconds):
        return self.style == "tone" or (seconds % 6.0) < 3.5

    async def recv(self):
        _ensure_live(self)
        await self.pacer.wait_until(self.samples_sent / AUDIO_RATE)
        t = (np.arange(AUDIO_SAMPLES) + self.samples_sent) / AUDIO_RATE
        if self.style == "tone":
            envelope = np.full_like(t, 0.25)
            pitch = self.frequency
        else:
            syllables = np.clip(np.sin(2 * math.pi * 4.0 * t), 0, None) ** 0.5
            phrase = np.where((t % 6.0) < 3.5, 1.0, 0.0)
            envelope = 0.3 * syllables * phrase
            pitch = self.frequency * (1 + 0.15 * np.sin(2 * math.pi * 0.7 * t))
        phase = 2 * math.pi * pitch * t
        wave = np.sin(phase) + 0.4 * np.sin(2 * phase) + 0.2 * np.sin(3 * phase)
        pcm = (wave * envelope * 12000).astype(np.int16).reshape(1, -1)
        frame = AudioFrame.from_ndarray(pcm, format="s16", layout="mono")
        frame.sample_rate = AUDIO_RATE
        frame.pts = self.samples_sent
        frame.time_base = fractions.Fraction(1, AUDIO_RATE)
        self.samples_sent += AUDIO_SAMPLES
        return frame
