"""The double's signalling side: the `/rtc` WebSocket of LiveKit's v0
protocol, its `/rtc/validate` companion, and the rooms they fill."""
import asyncio
import collections
import itertools
import json
import time
from http import HTTPStatus
from urllib.parse import parse_qs, urlparse

from aiortc.contrib.media import MediaRelay
from google.protobuf.json_format import MessageToDict

from access import Refusal
from client_participant import ClientParticipant
from logbook import log
from room import MAX_PARTICIPANTS_PER_ROOM, PING_INTERVAL_SECONDS, PING_TIMEOUT_SECONDS, Room
from wire import models, rtc

MAX_ROOMS = 200
MAX_RECORDED_REQUESTS = 2000
PROTOCOL = 16
DEFAULT_ROOM_METADATA = json.dumps({"locked": False, "recording": False})


class JoinPolicy:
    """Scripted trouble for the next joins: a delay before the answer, or a
    refusal with an HTTP status."""

    def __init__(self):
        self.delay_seconds = 0.0
        self.refuse_status = None
        self.refuse_reason = "refused by the test"
        self.times = 0

    def take(self):
        if self.times == 0:
            return 0.0, None
        if self.times > 0:
            self.times -= 1
        return self.delay_seconds, self.refuse_status


class MediaServer:
    def __init__(self, keys):
        self.keys = keys
        self.rooms = {}
        self.relay = MediaRelay()
        self.sids = itertools.count(1)
        self.join_policy = JoinPolicy()
        self.auto_create_rooms = True
        self.trickle = False
        self.received = collections.deque(maxlen=MAX_RECORDED_REQUESTS)
        self.guests = []
        self.connections = set()

    def new_sid(self, prefix):
        return f"{prefix}{next(self.sids)}"

    def room(self, name, create=True):
        room = self.rooms.get(name)
        if room is None and create:
            if len(self.rooms) >= MAX_ROOMS:
                raise Refusal(503, "too many rooms")
            room = Room(self.new_sid("RM_"), name, DEFAULT_ROOM_METADATA)
            self.rooms[name] = room
        return room

    def guests_in(self, room):
        return [guest for guest in self.guests if guest.room is room and guest.present]

    def record(self, participant, kind, request):
        self.received.append({"identity": participant.identity, "room": participant.room.name,
                              "kind": kind or "unknown",
                              "message": MessageToDict(request, preserving_proto_field_name=True)})

    def record_data(self, participant, label, packet):
        self.received.append({"identity": participant.identity, "room": participant.room.name,
                              "kind": "data", "label": label,
                              "message": MessageToDict(packet, preserving_proto_field_name=True)})

    # --- the HTTP side of a join: refusals answer the upgrade, as a real
    # server does, so that clients see 401, 403 or 404 and not a closed socket

    def _check(self, path, headers):
        url = urlparse(path)
        query = {key: values[0] for key, values in parse_qs(url.query).items()}
        route = url.path.rstrip("/")
        if route not in ("/rtc", "/rtc/validate"):
            raise Refusal(404, "not found")
        authorization = headers.get("Authorization", "")
        token = authorization[len("Bearer "):] if authorization.startswith("Bearer ") else query.get(
            "access_token", "")
        grant = self.keys.verify(token)
        if query.get("room") and query["room"] != grant.room:
            raise Refusal(401, "the room asked for is not the token's room")
        if not self.auto_create_rooms and grant.room not in self.rooms:
            raise Refusal(404, "requested room does not exist")
        return route, query, grant

    async def process_request(self, path, headers):
        try:
            route, _, grant = self._check(path, headers)
            delay, refusal = self.join_policy.take() if route == "/rtc" else (0.0, None)
            if delay:
                await asyncio.sleep(delay)
            if refusal:
                raise Refusal(refusal, self.join_policy.refuse_reason)
        except Refusal as refused:
            log(f"join refused with {refused.status}: {refused.reason}")
            return HTTPStatus(refused.status), [("Content-Type", "text/plain")], refused.reason.encode()
        if route == "/rtc/validate":
            return HTTPStatus.OK, [("Content-Type", "text/plain")], b"success"
        log(f"join accepted for {grant.identity!r} in {grant.room!r}")
        return None

    # --- the signalling socket

    async def serve(self, websocket, path=None):
        path = path or websocket.path
        try:
            _, query, grant = self._check(path, websocket.request_headers)
            room = self.room(grant.room)
        except Refusal as refused:  # the token expired between the upgrade and now
            await websocket.close(4401, refused.reason[:120])
            return
        if query.get("reconnect") == "1":
            await self._refuse_resume(websocket, query, grant)
            return
        previous = room.participants.get(grant.identity)
        seated = sum(1 for p in room.participants.values() if not p.is_crowd)
        if previous is None and seated >= MAX_PARTICIPANTS_PER_ROOM:
            log(f"{grant.identity}: room {room.name!r} is full")
            await websocket.send(rtc.SignalResponse(leave=rtc.LeaveRequest(
                reason=models.JOIN_FAILURE, action=rtc.LeaveRequest.DISCONNECT)).SerializeToString())
            await websocket.close(1000)
            return
        if previous is not None:
            self.end(previous, models.DUPLICATE_IDENTITY, rtc.LeaveRequest.DISCONNECT)
        me = ClientParticipant(self, room, self.new_sid("PA_"), grant, websocket,
                               query.get("auto_subscribe", "1") not in ("0", "false"))
        others = room.others(me)
        room.participants[me.identity] = me
        self.connections.add(me)
        log(f"{me.identity}: joins {room.name!r} as {me.sid} "
            f"(protocol {query.get('protocol', '?')}, sdk {query.get('sdk', '?')})")
        me.send(join=rtc.JoinResponse(
            room=room.info(), participant=me.info(), other_participants=[o.info() for o in others],
            subscriber_primary=True, ping_interval=PING_INTERVAL_SECONDS, ping_timeout=PING_TIMEOUT_SECONDS,
            server_version="plendix-double",
            server_info=models.ServerInfo(edition=models.ServerInfo.Standard, version="plendix-double",
                                          protocol=PROTOCOL)))
        update = rtc.ParticipantUpdate(participants=[me.info()])
        for other in others:
            other.send(update=update)
        if me.auto_subscribe and grant.can_subscribe:
            for other in others:
                for track_sid in list(other.media):
                    me.subscriber.add(other, track_sid, other.media[track_sid])
        me.subscriber.negotiate()
        try:
            await self._read(me)
        finally:
            room.remove(me, models.SIGNAL_CLOSE)
            self.connections.discard(me)
            await me.close()

    async def _read(self, me):
        while True:
            try:
                frame = await asyncio.wait_for(me.websocket.recv(), PING_TIMEOUT_SECONDS)
            except asyncio.TimeoutError:
                log(f"{me.identity}: silent for {PING_TIMEOUT_SECONDS} s, connection closed")
                await me.websocket.close(1000)
                return
            except Exception:  # closed, cleanly or not
                return
            try:
                await me.handle(frame)
            except Exception as error:
                log(f"{me.identity}: request failed: {error!r}")

    async def _refuse_resume(self, websocket, query, grant):
        """The double cannot restart ICE on aiortc, so it refuses every resume
        the way a server that lost the session does; the client then joins
        afresh."""
        log(f"{grant.identity}: resume of {query.get('sid', '?')!r} refused; a full reconnect is wanted")
        await websocket.send(rtc.SignalResponse(leave=rtc.LeaveRequest(
            reason=models.STATE_MISMATCH, action=rtc.LeaveRequest.RECONNECT)).SerializeToString())
        await websocket.close(1000)

    def end(self, participant, reason, action):
        """The server's leave: tells the participant why, then takes it out
        (for a disconnect) and closes its socket once the leave is out."""
        participant.send(leave=rtc.LeaveRequest(reason=reason, action=action,
                                                can_reconnect=action != rtc.LeaveRequest.DISCONNECT))
        if action == rtc.LeaveRequest.DISCONNECT:
            participant.room.remove(participant, reason)
        if isinstance(participant, ClientParticipant):
            asyncio.ensure_future(self._close_after_leave(participant))
        else:
            participant.leave()

    @staticmethod
    async def _close_after_leave(participant):
        await participant.flush()
        await participant.websocket.close(1000)

    def drop(self, participant):
        """Cuts the socket with no closing handshake, as a lost network does."""
        participant.websocket.transport.abort()

    def state(self):
        rooms = []
        for room in self.rooms.values():
            people = []
            for p in room.participants.values():
                entry = {"identity": p.identity, "sid": p.sid, "name": p.name, "metadata": p.metadata,
                         "tracks": [MessageToDict(t, preserving_proto_field_name=True) for t in p.tracks.values()]}
                if isinstance(p, ClientParticipant):
                    entry["subscribed"] = p.subscriber.track_ids()
                    entry["paused"] = sorted(p.subscriber.disabled)
                    entry["forwarded"] = p.subscriber.forwarded()
                    entry["keyframe_requests"] = dict(p.keyframe_requests)
                    entry["track_settings"] = p.subscriber.settings
                people.append(entry)
            rooms.append({"name": room.name, "sid": room.sid, "metadata": room.metadata,
                          "active_recording": room.active_recording, "participants": people})
        return {"rooms": rooms, "time": time.time()}
