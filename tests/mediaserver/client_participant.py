"""A participant connected over the signalling socket: its requests, its
publisher connection (the client offers) and its subscriber connection."""
import asyncio
import collections
import json
import time

from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp
from google.protobuf.message import DecodeError

import session_description
from logbook import log
from room import Participant, Subscriber
from wire import models, rtc

# A LiveKit client keeps a data message at or under 64 000 bytes; the double
# leaves room for the envelope and drops anything larger.
MAX_DATA_PACKET_BYTES = 64_000 + 4_096
MAX_DESTINATIONS = 256
# Messages waiting for a client that does not read; past this the double
# gives up on it rather than grow without end.
MAX_QUEUED_MESSAGES = 1000
_SOURCE_NAMES = {models.CAMERA: "camera", models.MICROPHONE: "microphone",
                 models.SCREEN_SHARE: "screen_share", models.SCREEN_SHARE_AUDIO: "screen_share_audio"}


class ClientParticipant(Participant):
    def __init__(self, server, room, sid, grant, websocket, auto_subscribe):
        super().__init__(server, room, sid, grant.identity, grant.name, grant.metadata)
        self.grant = grant
        self.websocket = websocket
        self.auto_subscribe = auto_subscribe
        self.grant_can_subscribe = grant.can_subscribe
        self.permission = models.ParticipantPermission(can_subscribe=grant.can_subscribe,
                                                       can_publish=grant.can_publish,
                                                       can_publish_data=grant.can_publish_data)
        self.answers_pings = True
        self.pending = {}  # cid -> TrackInfo answered with track_published, media not yet seen
        self.published_mids = {}  # publisher mid -> track sid
        self.keyframe_requests = collections.Counter()  # track sid -> PLIs sent to this publisher
        self.publisher = RTCPeerConnection()
        self.subscriber = Subscriber(self)
        self.publisher.on("track", self._on_track)
        self.publisher.on("datachannel", self._on_data_channel)
        for role, connection in (("publisher", self.publisher), ("subscriber", self.subscriber.pc)):
            connection.on("connectionstatechange", lambda role=role, connection=connection: log(
                f"{self.identity}: {role} connection {connection.connectionState}"))
        self.outbox = asyncio.Queue()
        self.sender_task = asyncio.ensure_future(self._send_in_order())

    # --- to the client

    def send(self, **message):
        if self.outbox.qsize() >= MAX_QUEUED_MESSAGES:
            if not self.websocket.closed:
                log(f"{self.identity}: {MAX_QUEUED_MESSAGES} messages unread, connection dropped")
                self.websocket.transport.abort()
            return
        self.outbox.put_nowait(rtc.SignalResponse(**message).SerializeToString())

    async def _send_in_order(self):
        while True:
            frame = await self.outbox.get()
            try:
                await self.websocket.send(frame)
            except Exception:
                return  # the socket is gone; the reader ends the participant

    async def flush(self, seconds=2):
        """Lets queued messages out before the socket closes."""
        deadline = time.monotonic() + seconds
        while not self.outbox.empty() and time.monotonic() < deadline and not self.sender_task.done():
            await asyncio.sleep(0.01)

    def subscribe(self, publisher, track_sid):
        if track_sid in publisher.media:
            self.subscriber.add(publisher, track_sid, publisher.media[track_sid])

    def unsubscribe(self, track_sid):
        self.subscriber.remove(track_sid)

    def deliver(self, label, packet, raw):
        channel = self.subscriber.channels.get(label)
        if channel is not None and channel.readyState == "open":
            channel.send(raw)

    def request_keyframe(self, track_sid):
        track = self.media.get(track_sid)
        receiver = next((t.receiver for t in self.publisher.getTransceivers()
                         if track is not None and t.receiver.track is track), None)
        if receiver is None or track.kind != "video":
            return
        for source in receiver.getSynchronizationSources():
            asyncio.ensure_future(receiver._send_rtcp_pli(source.source))  # aiortc 1.4 keeps it private
        self.keyframe_requests[track_sid] += 1
        log(f"{self.identity}: asked for a keyframe of {track_sid}")

    def on_channel_open(self, label):
        if label == "_reliable":
            for guest in self.server.guests_in(self.room):
                guest.greet(self)

    # --- from the client

    async def handle(self, frame):
        if not isinstance(frame, bytes):
            log(f"{self.identity}: text frame ignored; LiveKit signalling is binary")
            return
        request = rtc.SignalRequest()
        try:
            request.ParseFromString(frame)
        except DecodeError as error:
            log(f"{self.identity}: malformed frame of {len(frame)} bytes ignored: {error}")
            return
        kind = request.WhichOneof("message")
        self.server.record(self, kind, request)
        handler = getattr(self, f"_on_{kind}", None) if kind else None
        if handler is None:
            log(f"{self.identity}: request {kind or 'of an unknown kind'} ignored")
            return
        await handler(getattr(request, kind))

    async def _on_offer(self, offer):
        for mid in session_description.stopped_mids(offer.sdp) & set(self.published_mids):
            track_sid = self.published_mids.pop(mid)
            log(f"{self.identity}: unpublished {track_sid}")
            self.room.unpublish(self, track_sid)
        sdp = session_description.drop_clashing_extensions(offer.sdp)
        await self.publisher.setRemoteDescription(RTCSessionDescription(sdp, "offer"))
        await self.publisher.setLocalDescription(await self.publisher.createAnswer())
        sdp = self.publisher.localDescription.sdp
        candidates = []
        if self.server.trickle:
            sdp, candidates = session_description.take_candidates(sdp)
        self.send(answer=rtc.SessionDescription(type="answer", sdp=sdp, id=offer.id))
        for candidate in candidates:
            self.send(trickle=rtc.TrickleRequest(candidateInit=candidate, target=rtc.PUBLISHER))

    async def _on_answer(self, answer):
        await self.subscriber.answer(answer)

    async def _on_trickle(self, trickle):
        init = json.loads(trickle.candidateInit)
        text = init.get("candidate") if isinstance(init, dict) else None
        if not isinstance(text, str) or not text.startswith("candidate:"):
            return  # end of candidates, or nothing usable
        candidate = candidate_from_sdp(text.split(":", 1)[1])
        candidate.sdpMid = init.get("sdpMid") if isinstance(init.get("sdpMid"), str) else None
        index = init.get("sdpMLineIndex")
        candidate.sdpMLineIndex = index if isinstance(index, int) else None
        if candidate.sdpMid is None and candidate.sdpMLineIndex is None:
            candidate.sdpMLineIndex = 0
        connection = self.publisher if trickle.target == rtc.PUBLISHER else self.subscriber.pc
        if connection.remoteDescription is None:
            log(f"{self.identity}: candidate before the description, ignored")
            return
        await connection.addIceCandidate(candidate)

    async def _on_add_track(self, request):
        source_name = _SOURCE_NAMES.get(request.source, "unknown")
        if not self.grant.may_publish_source(source_name):
            log(f"{self.identity}: add_track {request.cid!r} refused: may not publish {source_name}")
            return
        if len(self.pending) + len(self.tracks) >= 16:
            log(f"{self.identity}: add_track {request.cid!r} refused: too many tracks")
            return
        audio = request.type == models.AUDIO
        track = models.TrackInfo(sid=self.server.new_sid("TR_A" if audio else "TR_V"), type=request.type,
                                 name=request.name[:256], muted=request.muted, width=request.width,
                                 height=request.height, source=request.source,
                                 mime_type="audio/opus" if audio else "video/VP8")
        self.pending[request.cid] = track
        self.send(track_published=rtc.TrackPublishedResponse(cid=request.cid, track=track))

    async def _on_mute(self, request):
        track = self.tracks.get(request.sid)
        if track is None or track.muted == request.muted:
            return
        track.muted = request.muted
        self.version += 1
        self.room.announce(self)

    async def _on_subscription(self, request):
        wanted = list(request.track_sids)
        for entry in request.participant_tracks:
            wanted.extend(entry.track_sids)
        for track_sid in dict.fromkeys(wanted):
            publisher = self.room.find_track(track_sid)
            if publisher is None or publisher is self:
                self.send(subscription_response=rtc.SubscriptionResponse(track_sid=track_sid,
                                                                         err=models.SE_TRACK_NOTFOUND))
            elif request.subscribe and self.grant.can_subscribe:
                self.subscribe(publisher, track_sid)
            elif not request.subscribe:
                self.unsubscribe(track_sid)

    async def _on_track_setting(self, request):
        for track_sid in request.track_sids:
            if track_sid not in self.subscriber.senders:
                continue
            self.subscriber.settings[track_sid] = {"disabled": request.disabled, "width": request.width,
                                                   "height": request.height, "fps": request.fps,
                                                   "quality": request.quality}
            self.subscriber.pause(track_sid, request.disabled)

    async def _on_leave(self, request):
        log(f"{self.identity}: leaves, reason {request.reason}")
        self.room.remove(self, models.CLIENT_INITIATED)
        await self.websocket.close(1000)

    async def _on_ping_req(self, ping):
        if self.answers_pings:
            self.send(pong_resp=rtc.Pong(last_ping_timestamp=ping.timestamp, timestamp=int(time.time() * 1000)))

    async def _on_ping(self, timestamp):
        if self.answers_pings:
            self.send(pong=timestamp)

    async def _on_sync_state(self, _):
        log(f"{self.identity}: sync_state ignored; the double refuses resumes")

    # --- media and data from the client's publisher connection

    def _on_track(self, track):
        kind = models.AUDIO if track.kind == "audio" else models.VIDEO
        # aiortc does not read webrtcbin's msid, so a track is matched to the
        # first pending request of its kind, the server's own fallback.
        cid = track.id if track.id in self.pending else next(
            (cid for cid, info in self.pending.items() if info.type == kind), None)
        if cid is None:
            log(f"{self.identity}: {track.kind} media without an add_track request, ignored")
            return
        info = self.pending.pop(cid)
        transceiver = next((t for t in self.publisher.getTransceivers() if t.receiver.track is track), None)
        if transceiver is not None and transceiver.mid is not None:
            info.mid = transceiver.mid
            self.published_mids[transceiver.mid] = info.sid
        self.tracks[info.sid] = info
        self.media[info.sid] = track
        self.version += 1
        log(f"{self.identity}: publishes {info.sid} ({track.kind})")
        self.room.publish(self, info.sid)

    def _on_data_channel(self, channel):
        if channel.label not in ("_reliable", "_lossy"):
            log(f"{self.identity}: data channel {channel.label!r} ignored")
            return
        channel.on("message", lambda message: self._relay(channel.label, message))

    def _relay(self, label, message):
        raw = message if isinstance(message, bytes) else message.encode()
        if len(raw) > MAX_DATA_PACKET_BYTES:
            log(f"{self.identity}: data packet of {len(raw)} bytes on {label} dropped")
            return
        if not self.grant.can_publish_data:
            log(f"{self.identity}: data dropped: the token does not allow publishing data")
            return
        packet = models.DataPacket()
        try:
            packet.ParseFromString(raw)
        except DecodeError as error:
            log(f"{self.identity}: malformed data packet on {label} dropped: {error}")
            return
        destinations = set(packet.destination_identities) or set(packet.user.destination_identities)
        if len(destinations) > MAX_DESTINATIONS:
            log(f"{self.identity}: data packet for {len(destinations)} destinations dropped")
            return
        # The sender is who the token says, whatever the packet claims.
        packet.participant_identity = self.identity
        packet.participant_sid = self.sid
        if packet.HasField("user"):
            packet.user.participant_identity = self.identity
            packet.user.participant_sid = self.sid
        stamped = packet.SerializeToString()
        self.server.record_data(self, label, packet)
        for other in self.room.others(self):
            if not destinations or other.identity in destinations:
                other.deliver(label, packet, stamped)

    async def close(self):
        self.sender_task.cancel()
        await self.subscriber.close()
        await self.publisher.close()
