"""A scripted participant living inside the double, so that someone trying
Plendix alone meets somebody in the call: a name, a moving test pattern, a
voice, a raised hand, and chat that answers."""
import asyncio
import datetime
import json
import time
import uuid

from logbook import log
from room import Participant
from synthetic_media import SyntheticVoice, TestPatternCamera
from wire import models, rtc

# Answers at most this often to one person, and never to another guest, so
# that two guests or a flooding client cannot keep it talking.
ANSWER_INTERVAL_SECONDS = 2.0
MAX_ANSWERED_TEXT = 200


def chat_payload(body):
    """A chat message as the call engine sends it on topic "chat"."""
    now = datetime.datetime.now(datetime.timezone.utc)
    return json.dumps({"type": "chat", "id": f"guest-{uuid.uuid4()}", "body": body,
                       "createdAt": now.strftime("%Y-%m-%dT%H:%M:%S.") + f"{now.microsecond // 1000:03d}Z"},
                      separators=(",", ":")).encode()


def hand_payload(raised):
    """A raised or lowered hand, sent without a topic."""
    return json.dumps({"type": "hand", "raised": raised}, separators=(",", ":")).encode()


class Guest(Participant):
    def __init__(self, server, room, identity, name, camera=True, audio="speech", hand=True, chat=True):
        super().__init__(server, room, server.new_sid("PA_"), identity, name, json.dumps({}))
        self.raises_hand = hand
        self.answers_chat = chat
        self.present = True
        self.last_answer = {}
        self.voice = None
        self.speaking = False
        self.sequence = 0
        if audio in ("speech", "tone"):
            self.voice = SyntheticVoice(audio)
            self._add_track(self.voice, models.AUDIO, models.MICROPHONE, "microphone")
        if camera:
            self._add_track(TestPatternCamera(), models.VIDEO, models.CAMERA, "camera", 640, 360)
        self.tasks = [asyncio.ensure_future(self._speak())] if self.voice else []

    def _add_track(self, track, kind, source, name, width=0, height=0):
        sid = self.server.new_sid("TR_A" if kind == models.AUDIO else "TR_V")
        self.tracks[sid] = models.TrackInfo(sid=sid, type=kind, name=name, source=source, width=width,
                                            height=height,
                                            mime_type="audio/opus" if kind == models.AUDIO else "video/VP8")
        self.media[sid] = track

    def enter(self):
        previous = self.room.participants.get(self.identity)
        if previous is not None:
            raise ValueError(f"{self.identity!r} is already in {self.room.name!r}")
        self.room.participants[self.identity] = self
        self.room.announce(self)
        for track_sid in self.media:
            for other in self.room.others(self):
                if other.auto_subscribe and other.grant_can_subscribe:
                    other.subscribe(self, track_sid)
        for other in self.room.others(self):
            self.greet(other)
        log(f"guest {self.identity!r} ({self.name}) is in {self.room.name!r}")

    def leave(self):
        self.present = False
        for task in self.tasks:
            task.cancel()
        for track in self.media.values():
            track.stop()
        self.room.remove(self, models.CLIENT_INITIATED)

    def greet(self, other):
        if self.raises_hand:
            self._send_to(other, hand_payload(True), None)

    def deliver(self, label, packet, raw):
        if not self.answers_chat or not packet.HasField("user") or packet.user.topic != "chat":
            return
        sender = self.room.participants.get(packet.participant_identity)
        if sender is None or isinstance(sender, Guest):
            return
        try:
            body = json.loads(packet.user.payload).get("body")
        except (ValueError, AttributeError):
            return
        now = time.monotonic()
        if not isinstance(body, str) or now - self.last_answer.get(sender.identity, -1e9) < ANSWER_INTERVAL_SECONDS:
            return
        self.last_answer[sender.identity] = now
        text = body.strip()[:MAX_ANSWERED_TEXT]
        answer = f"Hello {sender.name or sender.identity}! You said: “{text}”"
        loop = asyncio.get_running_loop()
        loop.call_later(0.5, lambda: self.present and self._send_to(sender, chat_payload(answer), "chat"))

    def _send_to(self, other, payload, topic):
        self.sequence += 1
        user = models.UserPacket(payload=payload, participant_identity=self.identity, participant_sid=self.sid)
        if topic is not None:
            user.topic = topic
        packet = models.DataPacket(kind=models.DataPacket.RELIABLE, user=user, participant_identity=self.identity,
                                   participant_sid=self.sid, sequence=self.sequence)
        other.deliver("_reliable", packet, packet.SerializeToString())

    async def _speak(self):
        """Tells the room when the guest's voice speaks, as a server's level
        detector would."""
        started = time.monotonic()
        while True:
            speaking = self.voice.is_speaking_at(time.monotonic() - started)
            if speaking != self.speaking:
                self.speaking = speaking
                self.room.broadcast(speakers_changed=rtc.SpeakersChanged(speakers=[
                    models.SpeakerInfo(sid=self.sid, level=0.6 if speaking else 0.0, active=speaking)]))
            await asyncio.sleep(0.25)
