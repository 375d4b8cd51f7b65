"""Rooms and the people in them, with each person's subscriber connection:
the double offers it, one offer outstanding at a time."""
import asyncio
import collections
import time

from aiortc import RTCPeerConnection, RTCSessionDescription

import session_description
from forwarded_track import ForwardedTrack
from logbook import log
from wire import models, rtc

# A real server asks every participant for a ping this often and gives up
# after the timeout; clients take both from the join response.
PING_INTERVAL_SECONDS = 5
PING_TIMEOUT_SECONDS = 15
# How long a subscriber offer may stay unanswered before the double stops
# waiting and lets the next change through.
OFFER_ANSWER_SECONDS = 10
MAX_PARTICIPANTS_PER_ROOM = 50


class Room:
    def __init__(self, sid, name, metadata):
        self.sid = sid
        self.name = name
        self.metadata = metadata
        self.active_recording = False
        self.created_at = time.time()
        self.participants = collections.OrderedDict()  # identity -> Participant, in join order

    def info(self):
        return models.Room(sid=self.sid, name=self.name, metadata=self.metadata,
                           creation_time=int(self.created_at), creation_time_ms=int(self.created_at * 1000),
                           num_participants=len(self.participants),
                           num_publishers=sum(1 for p in self.participants.values() if p.tracks),
                           active_recording=self.active_recording)

    def others(self, participant):
        return [p for p in self.participants.values() if p is not participant]

    def find_track(self, track_sid):
        for participant in self.participants.values():
            if track_sid in participant.media:
                return participant
        return None

    def broadcast(self, skip=None, **message):
        for participant in list(self.participants.values()):
            if participant is not skip:
                participant.send(**message)

    def announce(self, changed):
        """Everyone, the changed participant included, hears its full info."""
        update = rtc.ParticipantUpdate(participants=[changed.info()])
        for participant in list(self.participants.values()):
            participant.send(update=update)

    def publish(self, publisher, track_sid):
        """Sends a newly published track to everyone who subscribes by
        default."""
        self.announce(publisher)
        for other in self.others(publisher):
            if other.auto_subscribe and other.grant_can_subscribe:
                other.subscribe(publisher, track_sid)

    def unpublish(self, publisher, track_sid):
        publisher.tracks.pop(track_sid, None)
        publisher.media.pop(track_sid, None)
        publisher.version += 1
        for other in self.others(publisher):
            other.unsubscribe(track_sid)
        self.announce(publisher)

    def remove(self, participant, reason):
        """Takes a participant out and tells the rest, as a server does when
        someone leaves for whatever reason."""
        if self.participants.get(participant.identity) is not participant:
            return
        del self.participants[participant.identity]
        for track_sid in list(participant.media):
            for other in self.participants.values():
                other.unsubscribe(track_sid)
        participant.state = models.ParticipantInfo.DISCONNECTED
        participant.disconnect_reason = reason
        participant.version += 1
        update = rtc.ParticipantUpdate(participants=[participant.info()])
        for other in list(self.participants.values()):
            other.send(update=update)


class Participant:
    """Someone in a room, as the room and the others see them. A connected
    client and the scripted guest both are one."""

    # Seated by a test to load the clients; the room's limit ignores them.
    is_crowd = False

    def __init__(self, server, room, sid, identity, name, metadata, kind=models.ParticipantInfo.STANDARD):
        self.server = server
        self.room = room
        self.sid = sid
        self.identity = identity
        self.name = name
        self.metadata = metadata
        self.kind = kind
        self.joined_at = time.time()
        self.version = 1
        self.state = models.ParticipantInfo.JOINED
        self.disconnect_reason = models.UNKNOWN_REASON
        self.tracks = {}  # track sid -> TrackInfo
        self.media = {}  # track sid -> the aiortc track others are sent
        self.auto_subscribe = True
        self.grant_can_subscribe = True
        self.permission = models.ParticipantPermission(can_subscribe=True, can_publish=True,
                                                       can_publish_data=True)

    def info(self):
        return models.ParticipantInfo(
            sid=self.sid, identity=self.identity, name=self.name, metadata=self.metadata, state=self.state,
            tracks=list(self.tracks.values()), joined_at=int(self.joined_at),
            joined_at_ms=int(self.joined_at * 1000), version=self.version, permission=self.permission,
            is_publisher=bool(self.tracks), kind=self.kind, disconnect_reason=self.disconnect_reason)

    # What a participant without a connection of its own does with the
    # room's traffic; a connected client overrides these.
    def send(self, **message):
        pass

    def subscribe(self, publisher, track_sid):
        pass

    def unsubscribe(self, track_sid):
        pass

    def deliver(self, label, packet, raw):
        pass

    def request_keyframe(self, track_sid):
        pass


class Subscriber:
    """The subscriber connection of one client: the double offers data
    channels and one sendonly m-line per subscribed track."""

    def __init__(self, owner):
        self.owner = owner
        self.pc = RTCPeerConnection()
        self.channels = {}
        self.senders = {}  # track sid -> (transceiver, publisher sid)
        self.disabled = set()
        self.settings = {}  # track sid -> what the client last asked for
        self.offer_id = 0
        self.pending_answer = None
        self.dirty = False
        self.negotiating = None
        for label, options in (("_reliable", {"ordered": True}),
                               ("_lossy", {"ordered": False, "maxRetransmits": 0})):
            channel = self.pc.createDataChannel(label, **options)
            self.channels[label] = channel
            channel.on("open", lambda label=label: owner.on_channel_open(label))

    def track_ids(self):
        return sorted(self.senders)

    def add(self, publisher, track_sid, track):
        if track_sid in self.senders:
            return
        # A line left inactive by a track that went is sent again, as a
        # server reuses its m-lines.
        transceiver = next((t for t in self.pc.getTransceivers()
                            if t.kind == track.kind and t.direction == "inactive"
                            and t not in [s[0] for s in self.senders.values()]), None)
        if transceiver is None:
            transceiver = self.pc.addTransceiver(ForwardedTrack(track.kind), direction="sendonly")
        else:
            transceiver.direction = "sendonly"
        self.senders[track_sid] = (transceiver, publisher.sid)
        self._forward(transceiver, track)
        self.negotiate()

    def remove(self, track_sid):
        entry = self.senders.pop(track_sid, None)
        self.disabled.discard(track_sid)
        self.settings.pop(track_sid, None)
        if entry is None:
            return
        transceiver, _ = entry
        transceiver.sender.track.switch(None)
        transceiver.sender.track.paused = False
        transceiver.direction = "inactive"
        self.negotiate()

    def pause(self, track_sid, disabled):
        """Pauses or resumes sending one track without renegotiating. On
        resuming, the subscriber's decoder needs a keyframe: the publisher is
        asked for one, as a real server does, and since the double encodes
        again for each subscriber, that subscriber's encoder starts with one."""
        entry = self.senders.get(track_sid)
        publisher = self.owner.room.find_track(track_sid)
        forwarded = entry[0].sender.track if entry else None
        if publisher is None or forwarded is None or forwarded.paused == disabled:
            return
        forwarded.paused = disabled
        if disabled:
            self.disabled.add(track_sid)
            log(f"{self.owner.identity}: stops forwarding {track_sid}")
            return
        self.disabled.discard(track_sid)
        log(f"{self.owner.identity}: forwards {track_sid} again")
        entry[0].sender._send_keyframe()  # aiortc 1.4's own answer to a PLI
        publisher.request_keyframe(track_sid)

    def _forward(self, transceiver, track):
        transceiver.sender.track.switch(self.owner.server.relay.subscribe(track, buffered=False))
        if track.kind == "video":
            # A receiver that starts now decodes from a key frame, as a
            # server asks its publisher for one when someone subscribes.
            transceiver.sender._send_keyframe()

    def forwarded(self):
        """Frames sent so far, by track sid: a paused track's count stands
        still."""
        return {track_sid: transceiver.sender.track.forwarded
                for track_sid, (transceiver, _) in self.senders.items()}

    def negotiate(self):
        """Keeps one offer outstanding; changes made meanwhile fold into one
        more offer once the answer is in."""
        if self.negotiating and not self.negotiating.done():
            self.dirty = True
            return
        self.negotiating = asyncio.ensure_future(self._negotiate())

    async def _negotiate(self):
        try:
            while True:
                self.dirty = False
                await self._offer()
                if not self.dirty:
                    return
        except asyncio.CancelledError:
            raise
        except Exception as error:  # the connection is closing or the client sent nonsense
            log(f"{self.owner.identity}: subscriber negotiation stopped: {error!r}")

    async def _offer(self):
        await self.pc.setLocalDescription(await self.pc.createOffer())
        tracks_by_mid = {}
        for track_sid, (transceiver, publisher_sid) in self.senders.items():
            if transceiver.mid is not None:
                tracks_by_mid[transceiver.mid] = (publisher_sid, track_sid)
        sdp = session_description.unify_bundle(self.pc.localDescription.sdp)
        sdp = session_description.drop_clashing_extensions(sdp)
        sdp = session_description.stamp_msids(sdp, tracks_by_mid)
        candidates = []
        if self.owner.server.trickle:
            sdp, candidates = session_description.take_candidates(sdp)
        self.offer_id += 1
        self.pending_answer = asyncio.get_running_loop().create_future()
        offer = rtc.SessionDescription(type="offer", sdp=sdp, id=self.offer_id,
                                       mid_to_track_id={mid: sid for mid, (_, sid) in tracks_by_mid.items()})
        log(f"{self.owner.identity}: subscriber offer #{self.offer_id} with {len(tracks_by_mid)} track(s)")
        self.owner.send(offer=offer)
        for candidate in candidates:
            self.owner.send(trickle=rtc.TrickleRequest(candidateInit=candidate, target=rtc.SUBSCRIBER))
        try:
            await asyncio.wait_for(asyncio.shield(self.pending_answer), OFFER_ANSWER_SECONDS)
        except asyncio.TimeoutError:
            log(f"{self.owner.identity}: subscriber offer #{self.offer_id} unanswered after "
                f"{OFFER_ANSWER_SECONDS} s")

    async def answer(self, description):
        if self.pending_answer is None or self.pending_answer.done():
            log(f"{self.owner.identity}: subscriber answer #{description.id} without an offer, ignored")
            return
        if description.id and description.id != self.offer_id:
            log(f"{self.owner.identity}: answer #{description.id} to offer #{self.offer_id}, ignored")
            return
        await self.pc.setRemoteDescription(RTCSessionDescription(description.sdp, "answer"))
        self.pending_answer.set_result(True)

    async def close(self):
        if self.negotiating:
            self.negotiating.cancel()
        for transceiver in self.pc.getTransceivers():
            if isinstance(transceiver.sender.track, ForwardedTrack):
                transceiver.sender.track.stop()
        await self.pc.close()
