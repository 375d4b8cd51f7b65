package main

import (
	"time"

	"github.com/pion/rtcp"
	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

const (
	// How long after publishing a video its publisher hears whether anyone
	// receives it, when no receiver came or went meanwhile.
	firstReceiversNotice = 2 * time.Second
	// Larger than any RTP packet over UDP on loopback or a LAN.
	receiveBufferBytes = 1500
	// A LiveKit client keeps a data message at or under 64 000 bytes; the
	// double leaves room for the envelope and drops anything larger.
	maxDataPacketBytes = 64_000 + 4_096
	maxDestinations    = 256
)

// publisher is the connection a client offers: its media is forwarded to
// the room, its data channels relayed.
type publisher struct {
	owner *client
	pc    *webrtc.PeerConnection
	// The track each receiver carries, under the server's lock: a simulcast
	// video's layers come as streams of one receiver, the first of which
	// publishes the track.
	tracks map[*webrtc.RTPReceiver]*publishedTrack
}

func newPublisher(owner *client) (*publisher, error) {
	pc, err := owner.server.peers.newPublisherPeer()
	if err != nil {
		return nil, err
	}
	p := &publisher{owner: owner, pc: pc, tracks: map[*webrtc.RTPReceiver]*publishedTrack{}}
	pc.OnTrack(p.onTrack)
	pc.OnDataChannel(p.onDataChannel)
	pc.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		logf("%s: publisher connection %s", owner.identity(), state)
	})
	return p, nil
}

// answer takes the client's offer: m-lines it stopped unpublish their
// tracks, and the answer goes back with the offer's id.
func (p *publisher) answer(offer *livekit.SessionDescription) error {
	c := p.owner
	for mid := range stoppedMids(offer.Sdp) {
		if trackSid, ok := c.publishedMids[mid]; ok {
			delete(c.publishedMids, mid)
			logf("%s: unpublished %s", c.identity(), trackSid)
			c.participant.room.unpublish(c.participant, trackSid)
		}
	}
	logf("%s: publisher offer #%d", c.identity(), offer.Id)
	restartsICE := false
	if previous := p.pc.RemoteDescription(); previous != nil {
		restartsICE = iceUfrag(previous.SDP) != iceUfrag(offer.Sdp)
	}
	if err := p.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.Sdp}); err != nil {
		return err
	}
	c.addWaitingCandidates(livekit.SignalTarget_PUBLISHER)
	p.preferRED(offer.Sdp)
	answer, err := p.pc.CreateAnswer(nil)
	if err != nil {
		return err
	}
	description, err := settledDescription(p.pc, answer)
	if err != nil {
		return err
	}
	var candidates []candidateInit
	if c.server.trickle.Load() {
		description, candidates = takeCandidates(description)
	}
	send := func() {
		c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Answer{Answer: &livekit.SessionDescription{
			Type: "answer", Sdp: description, Id: offer.Id}}})
		c.sendCandidates(candidates, livekit.SignalTarget_PUBLISHER)
	}
	delay := time.Duration(c.server.publisherAnswerDelay.Load())
	if first := time.Duration(c.server.firstPublisherAnswerDelay.Load()); offer.Id == 1 && first > delay {
		delay = first
	}
	if delay > 0 {
		time.AfterFunc(delay, send)
	} else {
		send()
	}
	if c.resumed {
		c.resumed = false
		if restartsICE {
			c.subscriber.restartICE()
		}
	}
	return nil
}

// preferRED answers RED ahead of Opus on each sound line of a pending
// add_track that left RED on, as a LiveKit server does: a browser sends the
// first codec of the answer, and with Opus first its voice would go without
// the copies that carry it over a lost packet.
func (p *publisher) preferRED(offer string) {
	wanted := map[string]bool{}
	for mid, trackID := range soundTracks(offer) {
		wanted[mid] = p.owner.isPending(trackID) && !p.owner.redlessCids[trackID]
	}
	// No payload types: each takes the one the offer gave it.
	red := webrtc.RTPCodecParameters{RTPCodecCapability: redCapability}
	opus := webrtc.RTPCodecParameters{RTPCodecCapability: opusCapability}
	for _, transceiver := range p.pc.GetTransceivers() {
		if wanted[transceiver.Mid()] {
			// Refused where the double was told to take no RED: Opus it is.
			_ = transceiver.SetCodecPreferences([]webrtc.RTPCodecParameters{red, opus})
		}
	}
}

// onTrack matches arriving media to its add_track request, by the track id
// the client gave (its cid), else by kind, the server's own fallback; then
// the room hears of the track and its packets go out to the subscribers.
// Each further layer of a simulcast video joins the track its first began.
func (p *publisher) onTrack(remote *webrtc.TrackRemote, receiver *webrtc.RTPReceiver) {
	media, layer := p.publish(remote, receiver)
	if media == nil {
		return
	}
	// One buffer and one packet serve every read: forwarding is done with a
	// packet before the next is read, and a fresh 1.5 kB per packet was the
	// double's largest cost.
	buffer := make([]byte, receiveBufferBytes)
	packet := &rtp.Packet{}
	for {
		size, _, err := remote.Read(buffer)
		if err != nil {
			return
		}
		if packet.Unmarshal(buffer[:size]) == nil {
			media.forward(packet, layer)
		}
	}
}

func (p *publisher) publish(remote *webrtc.TrackRemote, receiver *webrtc.RTPReceiver) (*publishedTrack, *trackLayer) {
	c := p.owner
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	me := c.participant
	if me.room.find(me.identity) != me {
		return nil, nil
	}
	ssrc := uint32(remote.SSRC())
	askKeyframe := func() {
		_ = p.pc.WriteRTCP([]rtcp.Packet{&rtcp.PictureLossIndication{MediaSSRC: ssrc}})
	}
	if media, ok := p.tracks[receiver]; ok {
		logf("%s: %s's layer %q comes", c.identity(), media.sid, remote.RID())
		if info := me.tracks[media.sid]; info != nil {
			info.Simulcast = true
		}
		return media, media.layerFor(remote.RID(), askKeyframe)
	}
	kind := livekit.TrackType_AUDIO
	if remote.Kind() == webrtc.RTPCodecTypeVideo {
		kind = livekit.TrackType_VIDEO
	}
	info := c.takePending(remote.ID(), kind)
	if info == nil {
		logf("%s: %s media without an add_track request, ignored", c.identity(), remote.Kind())
		return nil, nil
	}
	for _, transceiver := range p.pc.GetTransceivers() {
		if transceiver.Receiver() == receiver && transceiver.Mid() != "" {
			info.Mid = transceiver.Mid()
			c.publishedMids[info.Mid] = info.Sid
		}
	}
	media := newPublishedTrack(me.sid, info, remote.Kind(), remote.Codec().MimeType)
	for _, extension := range receiver.GetParameters().HeaderExtensions {
		media.extensions[uint8(extension.ID)] = extension.URI
	}
	layer := media.layerFor(remote.RID(), askKeyframe)
	if kind == livekit.TrackType_AUDIO {
		media.onPacket = me.room.speakerDetector(me, media.extensionID(audioLevelURI))
	} else {
		media.onQualities = func(best livekit.VideoQuality) { c.send(subscribedQualityUpdate(info.Sid, best)) }
		time.AfterFunc(firstReceiversNotice, media.tellQualitiesAtFirst)
	}
	p.tracks[receiver] = media
	me.addTrack(info, media)
	logf("%s: publishes %s (%s, layer %q)", c.identity(), info.Sid, remote.Kind(), remote.RID())
	me.room.publish(me, info.Sid)
	return media, layer
}

func (p *publisher) onDataChannel(channel *webrtc.DataChannel) {
	label := channel.Label()
	if label != "_reliable" && label != "_lossy" {
		logf("%s: data channel %q ignored", p.owner.identity(), label)
		return
	}
	channel.OnMessage(func(message webrtc.DataChannelMessage) { p.owner.relay(label, message.Data) })
}

func (p *publisher) close() { _ = p.pc.Close() }

// relay sends a data packet from this client on to the others, stamped with
// the sender the token names, whatever the packet claims.
func (c *client) relay(label string, raw []byte) {
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	me := c.participant
	if len(raw) > maxDataPacketBytes {
		logf("%s: data packet of %d bytes on %s dropped", c.identity(), len(raw), label)
		return
	}
	if !c.grant.canPublishData {
		logf("%s: data dropped: the token does not allow publishing data", c.identity())
		return
	}
	packet := &livekit.DataPacket{}
	if err := proto.Unmarshal(raw, packet); err != nil {
		logf("%s: malformed data packet on %s dropped: %v", c.identity(), label, err)
		return
	}
	destinations := packet.DestinationIdentities
	if len(destinations) == 0 && packet.GetUser() != nil {
		destinations = packet.GetUser().DestinationIdentities
	}
	if len(destinations) > maxDestinations {
		logf("%s: data packet for %d destinations dropped", c.identity(), len(destinations))
		return
	}
	packet.ParticipantIdentity, packet.ParticipantSid = me.identity, me.sid
	// The channel, not the packet, says how it was sent, as a server marks it.
	packet.Kind = livekit.DataPacket_RELIABLE
	if label == "_lossy" {
		packet.Kind = livekit.DataPacket_LOSSY
	}
	if user := packet.GetUser(); user != nil {
		user.ParticipantIdentity, user.ParticipantSid = me.identity, me.sid
	}
	stamped, err := proto.Marshal(packet)
	if err != nil {
		return
	}
	c.server.record(me, "data", packet, map[string]any{"label": label})
	for _, other := range me.room.others(me) {
		if len(destinations) == 0 || contains(destinations, other.identity) {
			other.deliver(label, packet, stamped)
		}
	}
}

func contains(list []string, wanted string) bool {
	for _, item := range list {
		if item == wanted {
			return true
		}
	}
	return false
}

// subscribedQualityUpdate tells a publisher which layers of its video
// anyone receives, per codec and in the older list: every layer up to the
// best anyone takes, since a subscriber whose downlink cannot carry its
// layer is sent a lower one; none for OFF.
func subscribedQualityUpdate(trackSid string, best livekit.VideoQuality) *livekit.SignalResponse {
	qualities := []*livekit.SubscribedQuality{}
	for _, quality := range []livekit.VideoQuality{livekit.VideoQuality_LOW, livekit.VideoQuality_MEDIUM,
		livekit.VideoQuality_HIGH} {
		qualities = append(qualities, &livekit.SubscribedQuality{Quality: quality,
			Enabled: best != livekit.VideoQuality_OFF && quality <= best})
	}
	return &livekit.SignalResponse{Message: &livekit.SignalResponse_SubscribedQualityUpdate{
		SubscribedQualityUpdate: &livekit.SubscribedQualityUpdate{TrackSid: trackSid, SubscribedQualities: qualities,
			SubscribedCodecs: []*livekit.SubscribedCodec{{Codec: "vp8", Qualities: qualities}}}}}
}
