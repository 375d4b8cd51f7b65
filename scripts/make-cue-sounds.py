#!/usr/bin/env python3
"""Writes the call's cues (join, leave, recording started and stopped): short tones, 16-bit mono WAV."""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050
TONE_SECONDS = 0.09
FADE_SECONDS = 0.01


def tone(frequency):
    count = int(RATE * TONE_SECONDS)
    fade = int(RATE * FADE_SECONDS)
    for index in range(count):
        envelope = min(1.0, index / fade, (count - index) / fade)
        yield 0.35 * envelope * math.sin(2 * math.pi * frequency * index / RATE)


def write(path, frequencies):
    samples = [sample for frequency in frequencies for sample in tone(frequency)]
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(sample * 32767)) for sample in samples))


folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "resources" / "sounds")
folder.mkdir(parents=True, exist_ok=True)
write(folder / "joined.wav", [660, 880])
write(folder / "left.wav", [880, 590])
write(folder / "recording-started.wav", [520, 660, 780])
write(folder / "recording-stopped.wav", [780, 660, 520])
