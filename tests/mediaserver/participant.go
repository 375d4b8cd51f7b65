package main

import (
	"time"

	"plendix.test/livekit"
)

// participant is someone in a room as the room and the others see them: a
// connected client, a scripted guest, or one of a crowd seated by a test.
type participant struct {
	server           *server
	room             *room
	sid              string
	identity         string
	name             string
	metadata         string
	joinedAt         time.Time
	version          uint32
	state            livekit.ParticipantInfo_State
	disconnectReason livekit.DisconnectReason
	permission       *livekit.ParticipantPermission
	autoSubscribe    bool
	canSubscribe     bool

	// What the others last heard of this participant speaking; nil while
	// silent. Whoever subscribes later hears it at once, as a server tells a
	// new subscriber of a publisher who is speaking.
	speaking *livekit.SpeakerInfo

	trackOrder []string // published track sids, in publishing order
	tracks     map[string]*livekit.TrackInfo
	media      map[string]*publishedTrack

	client *client // nil unless connected over signalling
	guest  *guest  // nil unless scripted
	crowd  bool    // seated by a test to load the clients; the room's limit ignores them
}

func newParticipant(s *server, r *room, identity, name, metadata string) *participant {
	return &participant{server: s, room: r, sid: s.newSid("PA_"), identity: identity, name: name,
		metadata: metadata, joinedAt: time.Now(), version: 1, state: livekit.ParticipantInfo_JOINED,
		permission:    &livekit.ParticipantPermission{CanSubscribe: true, CanPublish: true, CanPublishData: true},
		autoSubscribe: true, canSubscribe: true,
		tracks: map[string]*livekit.TrackInfo{}, media: map[string]*publishedTrack{}}
}

func (p *participant) info() *livekit.ParticipantInfo {
	tracks := make([]*livekit.TrackInfo, 0, len(p.trackOrder))
	for _, sid := range p.trackOrder {
		tracks = append(tracks, p.tracks[sid])
	}
	return &livekit.ParticipantInfo{Sid: p.sid, Identity: p.identity, Name: p.name, Metadata: p.metadata,
		State: p.state, Tracks: tracks, JoinedAt: p.joinedAt.Unix(), JoinedAtMs: p.joinedAt.UnixMilli(),
		Version: p.version, Permission: p.permission, IsPublisher: len(tracks) > 0,
		DisconnectReason: p.disconnectReason}
}

func (p *participant) addTrack(info *livekit.TrackInfo, media *publishedTrack) {
	p.trackOrder = append(p.trackOrder, info.Sid)
	p.tracks[info.Sid] = info
	p.media[info.Sid] = media
	p.version++
}

func (p *participant) dropTrack(trackSid string) {
	media, ok := p.media[trackSid]
	if !ok {
		return
	}
	media.stop()
	delete(p.media, trackSid)
	delete(p.tracks, trackSid)
	for i, sid := range p.trackOrder {
		if sid == trackSid {
			p.trackOrder = append(p.trackOrder[:i:i], p.trackOrder[i+1:]...)
			break
		}
	}
	p.version++
}

// The room's traffic reaches only those with a connection; a guest also
// reads the data sent to it.

func (p *participant) send(response *livekit.SignalResponse) {
	if p.client != nil {
		p.client.send(response)
	}
}

func (p *participant) subscribe(publisher *participant, trackSid string) {
	if p.client == nil {
		return
	}
	if media, ok := publisher.media[trackSid]; ok {
		p.client.subscriber.add(publisher.sid, media)
	}
	if publisher.speaking != nil && publisher.tracks[trackSid].GetType() == livekit.TrackType_AUDIO {
		p.send(speakersChanged(publisher.speaking))
	}
}

func (p *participant) unsubscribe(trackSid string) {
	if p.client != nil {
		p.client.subscriber.remove(trackSid)
	}
}

func (p *participant) deliver(label string, packet *livekit.DataPacket, raw []byte) {
	switch {
	case p.client != nil:
		p.client.subscriber.deliver(label, raw)
	case p.guest != nil:
		p.guest.read(packet)
	}
}
