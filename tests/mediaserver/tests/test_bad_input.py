"""Whatever one client sends, the double keeps serving everyone else and
says what it dropped."""
import asyncio
import json

import websockets

from double_fixture import DoubleTestCase
from livekit_test_client import TestClient
from wire import rtc


class BadInputTest(DoubleTestCase):
    async def _joined(self, identity, media=False):
        client = TestClient(self.double.url, self.double.token(identity), media=media)
        self.addAsyncCleanup(client.close)
        self.assertIsInstance(await client.connect(), rtc.JoinResponse)
        return client

    async def _still_answers(self, client, stamp):
        await client.send(ping_req=rtc.Ping(timestamp=stamp))
        await client.wait_for(lambda: any(p.last_ping_timestamp == stamp for p in client.messages["pong_resp"]),
                              f"pong {stamp}")

    async def test_malformed_frames_are_dropped_and_the_connection_lives_on(self):
        mallory = await self._joined("mallory")
        frames = {
            "not protobuf": b"\xff\xff\xff\xff",
            "text": "hello",
            "unknown member": b"\xf8\x06\x01",  # field 111, varint 1
            "trickle that is not JSON": rtc.SignalRequest(trickle=rtc.TrickleRequest(
                candidateInit="{not json")).SerializeToString(),
            "answer without an offer": rtc.SignalRequest(answer=rtc.SessionDescription(
                type="answer", sdp="v=0", id=42)).SerializeToString(),
            "offer that is no SDP": rtc.SignalRequest(offer=rtc.SessionDescription(
                type="offer", sdp="garbage", id=1)).SerializeToString(),
        }
        for index, (case, frame) in enumerate(frames.items()):
            with self.subTest(case):
                await mallory.websocket.send(frame)
                await self._still_answers(mallory, index + 1)

    async def test_an_oversized_frame_closes_only_its_own_connection(self):
        bob = await self._joined("bob")
        mallory = await self._joined("mallory")
        await mallory.websocket.send(b"\x00" * (2 * 1024 * 1024))
        await mallory.wait_for(lambda: mallory.websocket.closed, "mallory's socket closed")
        await self._still_answers(bob, 1)
        await bob.wait_for(lambda: any(p.identity == "mallory" and p.state == 3
                                       for u in bob.messages["update"] for p in u.participants), "mallory gone")

    async def test_clients_that_vanish_or_never_answer_leave_the_room_usable(self):
        silent = await self._joined("silent")  # never answers its subscriber offer
        query = f"access_token={self.double.token('vanishing')}&protocol=16"
        async with websockets.connect(f"{self.double.url}/rtc?{query}") as socket:
            await socket.recv()  # the join; the socket closes with the offer still open
        latecomer = await self._joined("latecomer", media=True)
        await latecomer.wait_for(lambda: latecomer.subscriber.connectionState == "connected",
                                 "the latecomer's subscriber connection")
        await self._still_answers(silent, 7)
        people = [p["identity"] for p in self.double.get("/state")["rooms"][0]["participants"]]
        self.assertEqual(people, ["silent", "latecomer"])

    async def test_bad_data_packets_are_dropped_and_good_ones_still_flow(self):
        alice = await self._joined("alice", media=True)
        bob = await self._joined("bob", media=True)
        await alice.publish_data(b"first", topic="t")
        channel = alice.channels["_reliable"]
        channel.send(b"\xff\xfe not a packet")
        channel.send(b"\x00" * 70_000)
        await alice.publish_data(json.dumps({"n": 2}).encode(), topic="t")
        await bob.wait_for(lambda: len(bob.data) >= 2, "the two good packets")
        await asyncio.sleep(0)
        self.assertEqual([p.user.payload for _, p in bob.data], [b"first", b'{"n": 2}'])
