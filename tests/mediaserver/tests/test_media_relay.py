"""Two clients meet through the double: each hears and sees the other, and
data reaches the right people with the right sender."""
import json

from double_fixture import DoubleTestCase
from livekit_test_client import TestClient
from wire import models, rtc


class MediaRelayTest(DoubleTestCase):
    async def asyncSetUp(self):
        self.alice = await self._joined("alice")
        self.bob = await self._joined("bob")

    async def _joined(self, identity):
        client = TestClient(self.double.url, self.double.token(identity))
        self.addAsyncCleanup(client.close)
        self.assertIsNotNone(await client.connect(), f"{identity} was not let in")
        # The double drops data for a subscriber whose channels are not open
        # yet, as a server does.
        await client.wait_for(lambda: len(client.subscriber_channels) == 2, f"{identity}'s data channels")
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

        muted = self.double.control("/mute", room="office", identity="bob", source="MICROPHONE")["track"]
        self.assertEqual((await self.bob.next("mute")).sid, muted)
        await self.alice.wait_for(lambda: any(t.sid == muted and t.muted for u in self.alice.messages["update"]
                                              for p in u.participants for t in p.tracks), "bob muted")

    async def test_unsubscribing_stops_one_track_only(self):
        await self.bob.publish()
        bob_tracks = {t["source"]: t["sid"] for t in self._participant("bob")["tracks"]}
        camera = bob_tracks["CAMERA"]
        await self.alice.send(subscription=rtc.UpdateSubscription(track_sids=[camera], subscribe=False))
        await self.alice.send(track_setting=rtc.UpdateTrackSettings(track_sids=[bob_tracks["MICROPHONE"]],
                                                                    width=320, height=180))
        await self.alice.send(subscription=rtc.UpdateSubscription(track_sids=["TR_missing"], subscribe=True))
        self.assertEqual((await self.alice.next("subscription_response")).err, models.SE_TRACK_NOTFOUND)
        alice = self._participant("alice")
        self.assertEqual(alice["subscribed"], [bob_tracks["MICROPHONE"]])
        self.assertEqual(alice["track_settings"][bob_tracks["MICROPHONE"]]["width"], 320)
        await self.alice.wait_for(lambda: "a=inactive" in self.alice.subscriber_sdp, "the camera's m-line stopped")

    async def test_a_paused_video_stops_and_comes_back_when_resumed(self):
        await self.bob.publish()
        bob_sid = self.bob.join.participant.sid
        tracks = {t["source"]: t["sid"] for t in self._participant("bob")["tracks"]}
        camera, microphone = tracks["CAMERA"], tracks["MICROPHONE"]
        await self.alice.wait_for(lambda: self.alice.frames[(bob_sid, "video")] >= 5, "bob's camera")

        await self.alice.send(track_setting=rtc.UpdateTrackSettings(track_sids=[camera], disabled=True))
        await self.eventually(lambda: self._participant("alice")["paused"] == [camera], "the camera paused")
        # Audio goes on meanwhile: it shows time passing without a clock.
        await self._audio_flows(microphone, 25)  # what was on its way has landed
        forwarded = self._participant("alice")["forwarded"][camera]
        seen = self.alice.frames[(bob_sid, "video")]
        await self._audio_flows(microphone, 50)
        self.assertEqual(self._participant("alice")["forwarded"][camera], forwarded)
        self.assertEqual(self.alice.frames[(bob_sid, "video")], seen, "no frame of a paused video arrives")

        await self.alice.send(track_setting=rtc.UpdateTrackSettings(track_sids=[camera], disabled=False))
        await self.alice.wait_for(lambda: self.alice.frames[(bob_sid, "video")] >= seen + 5, "the camera again")
        self.assertEqual(self._participant("alice")["paused"], [])
        self.assertEqual(self._participant("bob")["keyframe_requests"], {camera: 1})

    async def _audio_flows(self, track_sid, frames):
        start = self._participant("alice")["forwarded"][track_sid]
        await self.eventually(lambda: self._participant("alice")["forwarded"][track_sid] >= start + frames,
                              f"{frames} more audio frames")

    async def test_unpublishing_by_the_client_and_by_the_server(self):
        await self.bob.publish()
        tracks = {t["source"]: t["sid"] for t in self._participant("bob")["tracks"]}
        camera = next(t for t in self.bob.publisher.getTransceivers() if t.kind == "video")
        camera.direction = "inactive"
        await self.bob.negotiate_publisher()
        self.double.control("/unpublish", room="office", identity="bob", track=tracks["MICROPHONE"])
        self.assertEqual((await self.bob.next("track_unpublished")).track_sid, tracks["MICROPHONE"])
        await self.alice.wait_for(lambda: any(p.identity == "bob" and not p.tracks
                                              for u in self.alice.messages["update"] for p in u.participants),
                                  "bob without tracks")
        self.assertEqual(self._participant("alice")["subscribed"], [])

    async def test_a_paused_track_and_a_reused_line_carry_media_again(self):
        await self.bob.publish(microphone=False)
        bob_sid = self.bob.join.participant.sid
        await self.alice.wait_for(lambda: self.alice.frames[(bob_sid, "video")] >= 5, "bob's camera")
        camera = self._participant("bob")["tracks"][0]["sid"]
        await self.alice.send(track_setting=rtc.UpdateTrackSettings(track_sids=[camera], disabled=True))
        await self.alice.send(track_setting=rtc.UpdateTrackSettings(track_sids=[camera], disabled=False))
        resumed_from = self.alice.frames[(bob_sid, "video")]
        await self.alice.wait_for(lambda: self.alice.frames[(bob_sid, "video")] >= resumed_from + 5,
                                  "bob's camera resumed")

        # Bob goes; Carol's camera takes the line his left inactive.
        self.double.control("/drop", room="office", identity="bob")
        await self.alice.wait_for(lambda: "a=inactive" in self.alice.subscriber_sdp, "bob's line stopped")
        carol = await self._joined("carol")
        await carol.publish(microphone=False)
        carol_sid = carol.join.participant.sid
        await self.alice.wait_for(lambda: self.alice.frames[(carol_sid, "video")] >= 5, "carol's camera")
        self.assertEqual(sum(1 for line in self.alice.subscriber_sdp.split("\r\n") if line.startswith("m=video")), 1)

    async def test_a_dropped_socket_takes_its_participant_out(self):
        self.double.control("/drop", room="office", identity="bob")
        await self.alice.wait_for(lambda: any(
            p.identity == "bob" and p.state == models.ParticipantInfo.DISCONNECTED
            and p.disconnect_reason == models.SIGNAL_CLOSE
            for u in self.alice.messages["update"] for p in u.participants), "bob gone")

    def _participant(self, identity):
        people = self.double.get("/state")["rooms"][0]["participants"]
        return next(p for p in people if p["identity"] == identity)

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


class ServerTrickleTest(DoubleTestCase):
    async def test_candidates_can_come_as_trickle_messages(self):
        self.double.control("/config", trickle=True)
        client = TestClient(self.double.url, self.double.token("alice"))
        self.addAsyncCleanup(client.close)
        await client.connect()
        await client.wait_for(lambda: client.subscriber.connectionState == "connected", "the subscriber connection")
        self.assertNotIn("a=candidate:", client.subscriber_sdp)
        self.assertTrue(all(t.target == rtc.SUBSCRIBER for t in client.messages["trickle"]))
        await client.publish(camera=False)
        await client.wait_for(lambda: any(t.target == rtc.PUBLISHER for t in client.messages["trickle"]),
                              "a publisher candidate")
        await client.wait_for(lambda: client.publisher.connectionState == "connected", "the publisher connection")
