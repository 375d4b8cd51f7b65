"""Two clients meet through the double: each hears and sees the other, and
data reaches the right people with the right sender."""
import json

from double_fixture import DoubleTestCase
from livekit_test_client import TestClient


class MediaRelayTest(DoubleTestCase):
    async def asyncSetUp(self):
        self.alice = await self._joined("alice")
        self.bob = await self._joined("bob")

    async def _joined(self, identity):
        client = TestClient(self.double.url, self.double.token(identity))
        self.addAsyncCleanup(client.close)
        self.assertIsNotNone(await client.connect(), f"{identity} was not let in")
        return client

    async def test_each_receives_the_others_audio_and_video(self):
        await self.alice.publish()
        await self.bob.publish()
        alice_sid, bob_sid = self.alice.join.participant.sid, self.bob.join.participant.sid
        for viewer, sender in ((self.alice, bob_sid), (self.bob, alice_sid)):
            await viewer.wait_for(lambda: viewer.frames[(sender, "audio")] >= 25
                                  and viewer.frames[(sender, "video")] >= 5, f"media from {sender}")
            self.assertEqual(viewer.frame_sizes[sender], (640, 360))
        self.assertTrue(any(p.identity == "bob" and {t.source for t in p.tracks} == {1, 2}
                            for u in self.alice.messages["update"] for p in u.participants))

    async def test_data_keeps_its_topic_and_carries_the_true_sender(self):
        chat = json.dumps({"type": "chat", "id": "m1", "body": "hello", "createdAt": "2026-01-01T00:00:00.000Z"})
        await self.alice.publish_data(chat.encode(), topic="chat")
        await self.alice.publish_data(b'{"type":"hand","raised":true}', claimed_identity="mallory")
        await self.bob.wait_for(lambda: len(self.bob.data) >= 2, "two data packets")
        (label1, topiced), (label2, untopiced) = self.bob.data[:2]
        self.assertEqual((label1, topiced.user.topic, topiced.user.payload), ("_reliable", "chat", chat.encode()))
        self.assertFalse(untopiced.user.HasField("topic"))
        for packet in (topiced, untopiced):
            self.assertEqual(packet.participant_identity, "alice")
            self.assertEqual(packet.participant_sid, self.alice.join.participant.sid)
            self.assertEqual(packet.user.participant_identity, "alice")

    async def test_destinations_are_honoured(self):
        await self.alice.publish_data(b"for nobody here", topic="t", destinations=["carol"])
        await self.alice.publish_data(b"for bob", topic="t", destinations=["bob"])
        await self.alice.publish_data(b"lossy for all", topic="t", reliable=False)
        await self.bob.wait_for(lambda: len(self.bob.data) >= 2, "two data packets")
        self.assertEqual(sorted((label, p.user.payload) for label, p in self.bob.data),
                         [("_lossy", b"lossy for all"), ("_reliable", b"for bob")])
