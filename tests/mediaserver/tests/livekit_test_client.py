"""A small LiveKit v0 client written from the protocol facts, to drive the
double the way a real client would: join, answer subscriber offers in order,
publish through add_track, send and receive DataPackets, and keep every
server message for the test to look at."""
import asyncio
import collections
import json
import time
from urllib.parse import urlencode

import websockets
from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError
from aiortc.sdp import candidate_from_sdp

import session_description
from synthetic_media import SyntheticVoice, TestPatternCamera
from wire import models, rtc  # also pins ICE to loopback before any connection exists

# Generous: aiortc encodes in Python, and a busy test machine slows it a lot.
WAIT_SECONDS = 45


class TestClient:
    def __init__(self, url, token, auto_subscribe=True, media=True):
        self.url = url
        self.token = token
        self.auto_subscribe = auto_subscribe
        self.media = media
        self.messages = collections.defaultdict(list)  # SignalResponse member -> messages
        self.taken = collections.Counter()  # how many of each kind next() has handed out
        self.data = []  # (label, DataPacket)
        self.frames = collections.Counter()  # (participant sid, kind) -> frames decoded
        self.frame_sizes = {}
        self.changed = asyncio.Condition()
        self.subscriber = RTCPeerConnection() if media else None
        self.publisher = RTCPeerConnection() if media else None
        self.channels = {}
        self.subscriber_channels = {}  # label -> the channel the double opened
        self.offer_id = 0
        self.subscriber_sdp = ""
        self.tasks = []
        self.join = None
        self.websocket = None

    # --- connecting

    async def connect(self, **extra_query):
        query = {"access_token": self.token, "auto_subscribe": "1" if self.auto_subscribe else "0",
                 "protocol": "16", "sdk": "cpp", "version": "0.1", "os": "linux"}
        query.update(extra_query)
        self.websocket = await websockets.connect(f"{self.url}/rtc?{urlencode(query)}", max_size=None)
        self.tasks.append(asyncio.ensure_future(self._read()))
        if self.media:
            self._watch_subscriber()
            for label, options in (("_reliable", {"ordered": True}),
                                   ("_lossy", {"ordered": False, "maxRetransmits": 0})):
                self.channels[label] = self.publisher.createDataChannel(label, **options)
        first = await self.next("join", "leave")
        self.join = first if isinstance(first, rtc.JoinResponse) else None
        if self.join is not None:
            self.tasks.append(asyncio.ensure_future(self._keep_alive()))
        return first

    def _watch_subscriber(self):
        @self.subscriber.on("track")
        def on_track(track):
            self.tasks.append(asyncio.ensure_future(self._count(track)))

        @self.subscriber.on("datachannel")
        def on_channel(channel):
            self.subscriber_channels[channel.label] = channel
            channel.on("message", lambda message, label=channel.label: self._on_data(label, message))
            asyncio.ensure_future(self._notify())

    async def _count(self, track):
        transceiver = next(t for t in self.subscriber.getTransceivers() if t.receiver.track is track)
        while True:
            try:
                frame = await track.recv()
            except MediaStreamError:
                return
            owner = self._owner_of(transceiver.mid)
            self.frames[(owner, track.kind)] += 1
            if track.kind == "video":
                self.frame_sizes[owner] = (frame.width, frame.height)
            await self._notify()

    def _owner_of(self, mid):
        """The publisher of an m-line, by its msid "<participant sid>|<track sid>"."""
        for section in self.subscriber_sdp.split("\r\nm=")[1:]:
            lines = section.split("\r\n")
            if f"a=mid:{mid}" in lines:
                msid = next((line for line in lines if line.startswith("a=msid:")), "a=msid:")
                return msid[len("a=msid:"):].split("|", 1)[0]
        return None

    async def _keep_alive(self):
        while True:
            await asyncio.sleep(self.join.ping_interval)
            await self.send(ping_req=rtc.Ping(timestamp=int(time.time() * 1000)))

    async def _read(self):
        try:
            await self._read_frames()
        finally:
            await self._notify()

    async def _read_frames(self):
        async for frame in self.websocket:
            response = rtc.SignalResponse.FromString(frame)
            kind = response.WhichOneof("message")
            message = getattr(response, kind) if kind else None
            if kind == "offer" and self.media:
                await self._answer(message)
            elif kind == "trickle" and self.media:
                await self._add_candidate(message)
            self.messages[kind].append(message)
            await self._notify()

    async def _notify(self):
        async with self.changed:
            self.changed.notify_all()

    async def _answer(self, offer):
        self.subscriber_sdp = offer.sdp
        await self.subscriber.setRemoteDescription(RTCSessionDescription(offer.sdp, "offer"))
        await self.subscriber.setLocalDescription(await self.subscriber.createAnswer())
        await self.send(answer=rtc.SessionDescription(type="answer", sdp=self.subscriber.localDescription.sdp,
                                                      id=offer.id))

    async def _add_candidate(self, trickle):
        init = json.loads(trickle.candidateInit)
        candidate = candidate_from_sdp(init["candidate"].split(":", 1)[1])
        candidate.sdpMid, candidate.sdpMLineIndex = init.get("sdpMid"), init.get("sdpMLineIndex")
        connection = self.publisher if trickle.target == rtc.PUBLISHER else self.subscriber
        await connection.addIceCandidate(candidate)

    def _on_data(self, label, message):
        self.data.append((label, models.DataPacket.FromString(message)))
        asyncio.ensure_future(self._notify())

    # --- waiting

    async def wait_for(self, predicate, what, seconds=WAIT_SECONDS):
        async def waiting():
            async with self.changed:
                await self.changed.wait_for(predicate)
        try:
            await asyncio.wait_for(waiting(), seconds)
        except asyncio.TimeoutError:
            raise AssertionError(f"timed out waiting for {what}") from None

    async def next(self, *kinds, seconds=WAIT_SECONDS):
        """The first message of one of these kinds not taken yet."""
        taken = self.taken
        await self.wait_for(lambda: any(len(self.messages[k]) > taken[k] for k in kinds), f"a {kinds} message",
                            seconds)
        kind = next(k for k in kinds if len(self.messages[k]) > taken[k])
        taken[kind] += 1
        return self.messages[kind][taken[kind] - 1]

    # --- sending

    async def send(self, **request):
        await self.websocket.send(rtc.SignalRequest(**request).SerializeToString())

    async def publish(self, camera=True, microphone=True):
        """add_track -> track_published -> offer -> answer, one kind at a time."""
        for wanted, kind, source, track in ((microphone, models.AUDIO, models.MICROPHONE, SyntheticVoice("tone")),
                                            (camera, models.VIDEO, models.CAMERA, TestPatternCamera())):
            if not wanted:
                continue
            cid = track.id
            await self.send(add_track=rtc.AddTrackRequest(cid=cid, name=track.kind, type=kind, source=source,
                                                          width=640 if camera else 0, height=360 if camera else 0))
            await self.wait_for(lambda: any(p.cid == cid for p in self.messages["track_published"]),
                                f"track_published for {cid}")
            self.publisher.addTransceiver(track, direction="sendonly")
            await self.negotiate_publisher()

    async def negotiate_publisher(self):
        await self.publisher.setLocalDescription(await self.publisher.createOffer())
        self.offer_id += 1
        offer_id = self.offer_id
        # webrtcbin, like a browser, offers one transport for the whole
        # bundle; aiortc's own offer would not.
        sdp = session_description.unify_bundle(self.publisher.localDescription.sdp)
        sdp = session_description.drop_clashing_extensions(sdp)
        await self.send(offer=rtc.SessionDescription(type="offer", sdp=sdp, id=offer_id))
        await self.wait_for(lambda: any(a.id == offer_id for a in self.messages["answer"]),
                            f"answer #{offer_id}")
        answer = next(a for a in self.messages["answer"] if a.id == offer_id)
        await self.publisher.setRemoteDescription(RTCSessionDescription(answer.sdp, "answer"))

    async def publish_data(self, payload, topic=None, reliable=True, destinations=(), claimed_identity=None):
        label = "_reliable" if reliable else "_lossy"
        if self.publisher.remoteDescription is None:
            await self.negotiate_publisher()
        channel = self.channels[label]
        await self.wait_until_open(channel)
        user = models.UserPacket(payload=payload, destination_identities=list(destinations))
        if topic is not None:
            user.topic = topic
        identity = claimed_identity or self.join.participant.identity
        user.participant_identity = identity
        packet = models.DataPacket(kind=models.DataPacket.RELIABLE if reliable else models.DataPacket.LOSSY,
                                   participant_identity=identity, destination_identities=list(destinations),
                                   user=user)
        channel.send(packet.SerializeToString())

    async def wait_until_open(self, channel):
        deadline = time.monotonic() + WAIT_SECONDS
        while channel.readyState != "open":
            if time.monotonic() > deadline:
                raise AssertionError(f"channel {channel.label} never opened")
            await asyncio.sleep(0.05)

    async def leave(self):
        await self.send(leave=rtc.LeaveRequest(reason=models.CLIENT_INITIATED, action=rtc.LeaveRequest.DISCONNECT))

    async def close(self):
        for task in self.tasks:
            task.cancel()
        if self.websocket is not None:
            await self.websocket.close()
        for connection in (self.publisher, self.subscriber):
            if connection is not None:
                await connection.close()

