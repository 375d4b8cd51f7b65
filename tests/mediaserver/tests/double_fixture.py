"""One media server double per test case: started on free loopback ports
with Debian's Python, asked about over its control port, stopped by its
process id. Every wait is bounded."""
import asyncio
import json
import os
import secrets
import select
import subprocess
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DOUBLE = os.path.join(os.path.dirname(HERE), "livekit_double.py")
START_SECONDS = 30


class MediaServerDouble:
    def __init__(self, *extra):
        self.api_key = "test-key"
        self.api_secret = secrets.token_hex(24)
        env = dict(os.environ, PLENDIX_MEDIA_API_KEY=self.api_key, PLENDIX_MEDIA_API_SECRET=self.api_secret)
        self.process = subprocess.Popen(["/usr/bin/python3", DOUBLE, "--lifetime", "300", *extra],
                                        stdout=subprocess.PIPE, stderr=None, env=env)
        line = self._first_line()
        parts = line.split()
        self.url, self.control_url = parts[5], parts[7]

    def _first_line(self):
        deadline = time.monotonic() + START_SECONDS
        buffer = b""
        while b"\n" not in buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("the media server double did not start")
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    continue
                buffer += chunk
        return buffer.decode().splitlines()[0]

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, 15)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, 9)
                self.process.wait(10)
        self.process.stdout.close()

    def control(self, command, **body):
        request = urllib.request.Request(self.control_url + command, data=json.dumps(body).encode(),
                                         method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def get(self, path):
        with urllib.request.urlopen(self.control_url + path, timeout=10) as answer:
            return json.load(answer)

    def token(self, identity, room="office", name="", **video):
        return self.control("/token", identity=identity, room=room, name=name or identity.title(),
                            video=video)["token"]


class DoubleTestCase(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        # The test runner's asyncio debug mode slows aiortc's codecs so much
        # that media falls behind; the tests bound their waits instead.
        self._asyncioRunner.get_loop().set_debug(False)
        self.double = MediaServerDouble()
        self.addCleanup(self.double.stop)

    async def eventually(self, predicate, what, seconds=20):
        """Asks the double again until the predicate holds, for a bounded time."""
        deadline = time.monotonic() + seconds
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            await asyncio.sleep(0.05)
