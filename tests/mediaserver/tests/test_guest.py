"""The guest a person meets when trying Plendix alone: it shows, speaks,
raises its hand and answers chat, all in the call engine's own formats."""
import json

from double_fixture import DoubleTestCase
from livekit_test_client import TestClient


class GuestTest(DoubleTestCase):
    async def test_a_client_meets_the_guest(self):
        guest = self.double.control("/guest", room="office", name="Robin", identity="robin")
        client = TestClient(self.double.url, self.double.token("alice"))
        self.addAsyncCleanup(client.close)
        await client.connect()
        (robin,) = client.join.other_participants
        self.assertEqual((robin.identity, robin.name, robin.sid), ("robin", "Robin", guest["sid"]))
        self.assertEqual(sorted(t.source for t in robin.tracks), [1, 2])

        await client.wait_for(lambda: client.frames[(robin.sid, "video")] >= 5
                              and client.frames[(robin.sid, "audio")] >= 25, "the guest's camera and voice")
        self.assertEqual(client.frame_sizes[robin.sid], (640, 360))
        await client.wait_for(lambda: any(not p.user.HasField("topic") for _, p in client.data), "a raised hand")
        hand = next(p for _, p in client.data if not p.user.HasField("topic"))
        self.assertEqual((hand.participant_identity, json.loads(hand.user.payload)),
                         ("robin", {"type": "hand", "raised": True}))

        message = {"type": "chat", "id": "c1", "body": "Anyone there?", "createdAt": "2026-01-01T10:00:00.000Z"}
        await client.publish_data(json.dumps(message).encode(), topic="chat")
        await client.wait_for(lambda: any(p.user.topic == "chat" for _, p in client.data), "the guest's answer")
        answer = json.loads(next(p for _, p in client.data if p.user.topic == "chat").user.payload)
        self.assertEqual(answer["type"], "chat")
        self.assertIn("Anyone there?", answer["body"])
        self.assertRegex(answer["createdAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        await client.wait_for(lambda: any(s.sid == robin.sid for c in client.messages["speakers_changed"]
                                          for s in c.speakers), "the guest speaking")
