package main

import (
	"time"

	"plendix.test/livekit"
)

// room is one call: its people in join order and the room's own text.
type room struct {
	sid             string
	name            string
	metadata        string
	activeRecording bool
	createdAt       time.Time
	participants    []*participant
}

func (r *room) info() *livekit.Room {
	publishers := 0
	for _, p := range r.participants {
		if len(p.trackOrder) > 0 {
			publishers++
		}
	}
	return &livekit.Room{Sid: r.sid, Name: r.name, Metadata: r.metadata, ActiveRecording: r.activeRecording,
		CreationTime: r.createdAt.Unix(), CreationTimeMs: r.createdAt.UnixMilli(),
		NumParticipants: uint32(len(r.participants)), NumPublishers: uint32(publishers)}
}

func (r *room) find(identity string) *participant {
	for _, p := range r.participants {
		if p.identity == identity {
			return p
		}
	}
	return nil
}

func (r *room) others(me *participant) []*participant {
	others := make([]*participant, 0, len(r.participants))
	for _, p := range r.participants {
		if p != me {
			others = append(others, p)
		}
	}
	return others
}

// trackOwner is whoever publishes a track, or nil.
func (r *room) trackOwner(trackSid string) *participant {
	for _, p := range r.participants {
		if _, ok := p.media[trackSid]; ok {
			return p
		}
	}
	return nil
}

func (r *room) broadcast(response *livekit.SignalResponse, skip *participant) {
	for _, p := range r.participants {
		if p != skip {
			p.send(response)
		}
	}
}

// announce tells everyone, the changed participant included, its full info.
func (r *room) announce(changed *participant) {
	r.broadcast(updateOf(changed.info()), nil)
}

func updateOf(infos ...*livekit.ParticipantInfo) *livekit.SignalResponse {
	return &livekit.SignalResponse{Message: &livekit.SignalResponse_Update{
		Update: &livekit.ParticipantUpdate{Participants: infos}}}
}

// publish sends a newly published track to everyone who subscribes by
// default.
func (r *room) publish(publisher *participant, trackSid string) {
	r.announce(publisher)
	for _, other := range r.others(publisher) {
		if other.autoSubscribe && other.canSubscribe {
			other.subscribe(publisher, trackSid)
		}
	}
}

func (r *room) unpublish(publisher *participant, trackSid string) {
	publisher.dropTrack(trackSid)
	for _, other := range r.others(publisher) {
		other.unsubscribe(trackSid)
	}
	r.announce(publisher)
}

// remove takes a participant out and tells the rest, as a server does when
// someone leaves for whatever reason.
func (r *room) remove(leaving *participant, reason livekit.DisconnectReason) {
	index := -1
	for i, p := range r.participants {
		if p == leaving {
			index = i
		}
	}
	if index < 0 {
		return
	}
	r.participants = append(r.participants[:index:index], r.participants[index+1:]...)
	for _, trackSid := range leaving.trackOrder {
		for _, other := range r.participants {
			other.unsubscribe(trackSid)
		}
		leaving.media[trackSid].stop()
	}
	leaving.state = livekit.ParticipantInfo_DISCONNECTED
	leaving.disconnectReason = reason
	leaving.version++
	r.broadcast(updateOf(leaving.info()), nil)
}
