"""What the server says on its own: leaves with every reason and action,
duplicate identities, refused resumes, and the scripted room events."""
from double_fixture import DoubleTestCase
from livekit_test_client import TestClient
from wire import models, rtc


class LeaveAndEventsTest(DoubleTestCase):
    async def _joined(self, identity, **query):
        client = TestClient(self.double.url, self.double.token(identity), media=False)
        self.addAsyncCleanup(client.close)
        first = await client.connect(**query)
        self.assertIsInstance(first, rtc.JoinResponse)
        return client

    async def test_leave_reasons_arrive_as_encoded(self):
        cases = [("PARTICIPANT_REMOVED", "DISCONNECT"), ("ROOM_DELETED", "DISCONNECT"),
                 ("SERVER_SHUTDOWN", "DISCONNECT"), ("STATE_MISMATCH", "RESUME"),
                 ("MIGRATION", "RECONNECT"), ("MEDIA_FAILURE", "DISCONNECT"), (99, "DISCONNECT")]
        watcher = await self._joined("watcher")
        for index, (reason, action) in enumerate(cases):
            with self.subTest(reason=reason, action=action):
                identity = f"p{index}"
                client = await self._joined(identity)
                self.double.control("/leave", room="office", identity=identity, reason=reason, action=action)
                leave = await client.next("leave")
                expected_reason = reason if isinstance(reason, int) else models.DisconnectReason.Value(reason)
                self.assertEqual((leave.reason, leave.action),
                                 (expected_reason, rtc.LeaveRequest.Action.Value(action)))
                if action == "DISCONNECT":
                    await watcher.wait_for(lambda: any(
                        p.identity == identity and p.state == models.ParticipantInfo.DISCONNECTED
                        and p.disconnect_reason == expected_reason
                        for u in watcher.messages["update"] for p in u.participants), f"{identity} gone")

    async def test_a_second_join_with_the_same_identity_ends_the_first(self):
        first = await self._joined("alice")
        second = await self._joined("alice")
        leave = await first.next("leave")
        self.assertEqual(leave.reason, models.DUPLICATE_IDENTITY)
        self.assertNotEqual(first.join.participant.sid, second.join.participant.sid)
        state = self.double.get("/state")["rooms"][0]["participants"]
        self.assertEqual([(p["identity"], p["sid"]) for p in state], [("alice", second.join.participant.sid)])

    async def test_a_resume_is_refused_with_a_reconnect(self):
        alice = await self._joined("alice")
        again = TestClient(self.double.url, alice.token, media=False)
        self.addAsyncCleanup(again.close)
        first = await again.connect(reconnect="1", sid=alice.join.participant.sid, reconnect_reason="1")
        self.assertIsInstance(first, rtc.LeaveRequest)
        self.assertEqual(first.action, rtc.LeaveRequest.RECONNECT)

    async def test_scripted_events_reach_everyone(self):
        alice = await self._joined("alice")
        bob = await self._joined("bob")
        control = self.double.control
        control("/speakers", room="office", speakers=[{"identity": "bob", "level": 0.8, "active": True}])
        control("/quality", room="office", updates=[{"identity": "bob", "quality": "LOST", "score": 0.5}])
        control("/room", room="office", metadata='{"locked":true}', recording=True)
        control("/participant", room="office", identity="bob", metadata='{"creator":true}', name="Robert")
        refreshed = control("/refresh-token", room="office", identity="alice")["token"]
        speakers = (await alice.next("speakers_changed")).speakers
        self.assertEqual([(s.sid, round(s.level, 2), s.active) for s in speakers],
                         [(bob.join.participant.sid, 0.8, True)])
        quality = (await alice.next("connection_quality")).updates[0]
        self.assertEqual((quality.participant_sid, quality.quality), (bob.join.participant.sid, models.LOST))
        room = (await alice.next("room_update")).room
        self.assertEqual((room.metadata, room.active_recording), ('{"locked":true}', True))
        await alice.wait_for(lambda: any(p.name == "Robert" and p.metadata == '{"creator":true}'
                                         for u in alice.messages["update"] for p in u.participants), "bob renamed")
        self.assertEqual(await alice.next("refresh_token"), refreshed)

    async def test_pings_are_answered_in_both_forms_until_told_not_to(self):
        alice = await self._joined("alice")
        await alice.send(ping_req=rtc.Ping(timestamp=1234, rtt=2))
        await alice.send(ping=77)
        self.assertEqual((await alice.next("pong_resp")).last_ping_timestamp, 1234)
        self.assertEqual(await alice.next("pong"), 77)
        self.double.control("/pings", room="office", identity="alice", answer=False)
        await alice.send(ping_req=rtc.Ping(timestamp=5678))
        # Answers go out in order, so once a later event is in, no pong is coming.
        await self.eventually(lambda: len(self.double.get("/received?identity=alice&kind=ping_req")["received"]) == 2,
                              "the second ping at the double")
        self.double.control("/room", room="office", metadata="after")
        await alice.next("room_update")
        self.assertEqual(len(alice.messages["pong_resp"]), 1)
