"""The test's handle on the double: a small HTTP/1.1 server on loopback
taking JSON. Every command names the room and, where it concerns one
person, the participant's identity."""
import asyncio
import json
from urllib.parse import parse_qs, urlparse

from access import Refusal
from guest import Guest
from room import Participant
from logbook import log
from wire import enum_value, models, rtc

MAX_REQUEST_BYTES = 64 * 1024
MAX_HEADER_LINES = 64
READ_SECONDS = 10
MAX_GUESTS = 20
# A crowd is a load for the clients, not for the double: bounded so a
# mistaken test cannot make it build a join response it cannot send.
MAX_CROWD = 20000
MAX_CROWD_UPDATES = 100000
CROWD_UPDATES_PER_TURN = 200


class BadCommand(Exception):
    pass


class Control:
    def __init__(self, server):
        self.server = server
        self.commands = {
            "/speakers": self._speakers, "/quality": self._quality, "/room": self._room,
            "/participant": self._participant, "/mute": self._mute, "/unpublish": self._unpublish,
            "/leave": self._leave, "/drop": self._drop, "/pings": self._pings,
            "/refresh-token": self._refresh_token, "/join-policy": self._join_policy, "/config": self._config,
            "/guest": self._guest, "/token": self._token, "/crowd": self._crowd,
        }

    async def handle(self, reader, writer):
        try:
            status, body = await asyncio.wait_for(self._answer(reader), READ_SECONDS)
        except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError, ValueError) as error:
            status, body = 400, {"error": f"unreadable request: {error}"}
        data = json.dumps(body).encode()
        writer.write(f"HTTP/1.1 {status} {'OK' if status == 200 else 'Error'}\r\n"
                     f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n"
                     "Connection: close\r\n\r\n".encode() + data)
        try:
            await writer.drain()
        finally:
            writer.close()

    async def _answer(self, reader):
        request_line = (await reader.readline()).decode("latin-1").split()
        if len(request_line) != 3:
            return 400, {"error": "not an HTTP request"}
        method, target, _ = request_line
        length = 0
        for _ in range(MAX_HEADER_LINES):
            line = (await reader.readline()).decode("latin-1").strip()
            if not line:
                break
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        else:
            return 400, {"error": "too many header lines"}
        if length < 0 or length > MAX_REQUEST_BYTES:
            return 413, {"error": "request too large"}
        raw = await reader.readexactly(length) if length else b""
        url = urlparse(target)
        try:
            if method == "GET" and url.path == "/state":
                return 200, self.server.state()
            if method == "GET" and url.path == "/received":
                return 200, self._received(parse_qs(url.query))
            command = self.commands.get(url.path) if method == "POST" else None
            if command is None:
                return 404, {"error": f"no command {method} {url.path}"}
            body = json.loads(raw or b"{}")
            if not isinstance(body, dict):
                raise BadCommand("the body must be a JSON object")
            return 200, (await command(body)) or {}
        except (BadCommand, Refusal, ValueError, KeyError, TypeError) as error:
            log(f"control {url.path}: {error!r}")
            return 400, {"error": str(error)}

    # --- helpers

    def _room_of(self, body, create=False):
        name = body.get("room")
        if not isinstance(name, str) or not name:
            raise BadCommand("name the room")
        room = self.server.room(name, create=create)
        if room is None:
            raise BadCommand(f"no room {name!r}")
        return room

    def _participant_of(self, body):
        room = self._room_of(body)
        participant = room.participants.get(body.get("identity"))
        if participant is None:
            raise BadCommand(f"nobody called {body.get('identity')!r} in {room.name!r}")
        return participant

    def _client_of(self, body):
        participant = self._participant_of(body)
        if not hasattr(participant, "websocket"):
            raise BadCommand(f"{participant.identity!r} has no connection")
        return participant

    def _received(self, query):
        identity = query.get("identity", [None])[0]
        kind = query.get("kind", [None])[0]
        return {"received": [entry for entry in self.server.received
                             if (identity is None or entry["identity"] == identity)
                             and (kind is None or entry["kind"] == kind)]}

    # --- commands

    async def _speakers(self, body):
        room = self._room_of(body)
        speakers = []
        for entry in body.get("speakers", []):
            participant = room.participants.get(entry.get("identity"))
            if participant is None:
                raise BadCommand(f"no speaker {entry.get('identity')!r}")
            speakers.append(models.SpeakerInfo(sid=participant.sid, level=float(entry.get("level", 0.5)),
                                               active=bool(entry.get("active", True))))
        room.broadcast(speakers_changed=rtc.SpeakersChanged(speakers=speakers))

    async def _quality(self, body):
        room = self._room_of(body)
        updates = []
        for entry in body.get("updates", []):
            participant = room.participants.get(entry.get("identity"))
            if participant is None:
                raise BadCommand(f"no participant {entry.get('identity')!r}")
            updates.append(rtc.ConnectionQualityInfo(
                participant_sid=participant.sid, quality=enum_value(models.ConnectionQuality, entry["quality"]),
                score=float(entry.get("score", 0))))
        room.broadcast(connection_quality=rtc.ConnectionQualityUpdate(updates=updates))

    async def _room(self, body):
        room = self._room_of(body, create=True)
        if "metadata" in body:
            room.metadata = str(body["metadata"])
        if "recording" in body:
            room.active_recording = bool(body["recording"])
        room.broadcast(room_update=rtc.RoomUpdate(room=room.info()))
        return {"sid": room.sid}

    async def _participant(self, body):
        participant = self._participant_of(body)
        if "metadata" in body:
            participant.metadata = str(body["metadata"])
        if "name" in body:
            participant.name = str(body["name"])
        participant.version += 1
        participant.room.announce(participant)

    async def _mute(self, body):
        participant = self._participant_of(body)
        track = participant.tracks.get(body.get("track"))
        if track is None:
            source = enum_value(models.TrackSource, body.get("source", "MICROPHONE"))
            track = next((t for t in participant.tracks.values() if t.source == source), None)
        if track is None:
            raise BadCommand("no such track")
        track.muted = bool(body.get("muted", True))
        participant.send(mute=rtc.MuteTrackRequest(sid=track.sid, muted=track.muted))
        participant.version += 1
        participant.room.announce(participant)
        return {"track": track.sid}

    async def _unpublish(self, body):
        participant = self._participant_of(body)
        track_sid = body.get("track")
        if track_sid not in participant.tracks:
            raise BadCommand("no such track")
        participant.send(track_unpublished=rtc.TrackUnpublishedResponse(track_sid=track_sid))
        participant.room.unpublish(participant, track_sid)

    async def _leave(self, body):
        participant = self._participant_of(body)
        reason = enum_value(models.DisconnectReason, body.get("reason", "PARTICIPANT_REMOVED"))
        action = enum_value(rtc.LeaveRequest.Action, body.get("action", "DISCONNECT"))
        self.server.end(participant, reason, action)

    async def _drop(self, body):
        self.server.drop(self._client_of(body))

    async def _pings(self, body):
        self._client_of(body).answers_pings = bool(body.get("answer", True))

    async def _refresh_token(self, body):
        participant = self._client_of(body)
        token = self.server.keys.refreshed(participant.grant, int(body.get("ttl", 600)))
        participant.send(refresh_token=token)
        return {"token": token}

    async def _join_policy(self, body):
        policy = self.server.join_policy
        policy.delay_seconds = max(0.0, min(float(body.get("delay_ms", 0)) / 1000, 30.0))
        status = body.get("refuse_status")
        policy.refuse_status = int(status) if status is not None else None
        policy.refuse_reason = str(body.get("reason", "refused by the test"))
        policy.times = int(body.get("times", 1))
        if "auto_create_rooms" in body:
            self.server.auto_create_rooms = bool(body["auto_create_rooms"])

    async def _config(self, body):
        if "trickle" in body:
            self.server.trickle = bool(body["trickle"])

    async def _guest(self, body):
        if sum(1 for guest in self.server.guests if guest.present) >= MAX_GUESTS:
            raise BadCommand(f"at most {MAX_GUESTS} guests")
        room = self._room_of(body, create=True)
        name = str(body.get("name", "Guest"))[:64]
        identity = str(body.get("identity") or f"guest-{self.server.new_sid('')}")
        guest = Guest(self.server, room, identity, name, camera=bool(body.get("camera", True)),
                      audio=body.get("audio", "speech"), hand=bool(body.get("hand", True)),
                      chat=bool(body.get("chat", True)))
        guest.enter()
        self.server.guests = [g for g in self.server.guests if g.present] + [guest]
        return {"identity": identity, "sid": guest.sid}

    async def _token(self, body):
        video = {key: value for key, value in body.get("video", {}).items()}
        return {"token": self.server.keys.mint(str(body["identity"]), str(body["room"]), str(body.get("name", "")),
                                               str(body.get("metadata", "")), int(body.get("ttl", 600)), **video)}

    async def _crowd(self, body):
        """Seats people without connections of their own (a join afterwards
        lists them all), then renames them one update at a time, as a busy
        room's comings and goings do; `leave` takes every one of them out."""
        room = self._room_of(body, create=True)
        if body.get("leave"):
            for participant in [p for p in room.participants.values() if p.is_crowd]:
                room.remove(participant, models.CLIENT_INITIATED)
            return {}
        count = int(body.get("count", 0))
        updates = int(body.get("updates", 0))
        if not 0 <= count <= MAX_CROWD or not 0 <= updates <= MAX_CROWD_UPDATES:
            raise BadCommand(f"at most {MAX_CROWD} people and {MAX_CROWD_UPDATES} updates")
        crowd = [p for p in room.participants.values() if p.is_crowd]
        seated = []
        for _ in range(count):
            number = len(crowd) + 1
            person = Participant(self.server, room, self.server.new_sid("PA_"), f"crowd-{number}",
                                 f"Crowd {number}", "")
            person.is_crowd = True
            room.participants[person.identity] = person
            crowd.append(person)
            seated.append(person.info())
        among = crowd[:int(body.get("among", len(crowd)))]
        if updates and not among:
            raise BadCommand("no crowd to update")
        if seated:
            room.broadcast(update=rtc.ParticipantUpdate(participants=seated))
        listeners = [p for p in room.participants.values() if not p.is_crowd]
        for index in range(updates):
            person = among[index % len(among)]
            person.name = f"Crowd {index}"
            person.version += 1
            update = rtc.ParticipantUpdate(participants=[person.info()])
            for listener in listeners:
                listener.send(update=update)
            if index % CROWD_UPDATES_PER_TURN == CROWD_UPDATES_PER_TURN - 1:
                await asyncio.sleep(0)
        return {"people": len(crowd)}
