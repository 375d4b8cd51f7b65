package main

import (
	"fmt"
	"strconv"
	"sync/atomic"
	"time"

	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// The control port's commands; each runs with the server's lock held.

func (c *control) locked(run func() (map[string]any, error)) (map[string]any, error) {
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	return run()
}

func (c *control) speakers(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		r, err := c.roomOf(b, false)
		if err != nil {
			return nil, err
		}
		speakers := []*livekit.SpeakerInfo{}
		for _, entry := range b.entries("speakers") {
			p := r.find(entry.text("identity", ""))
			if p == nil {
				return nil, bad("no speaker %q", entry.text("identity", ""))
			}
			level, err := entry.number("level", 0.5)
			if err != nil {
				return nil, err
			}
			speakers = append(speakers, &livekit.SpeakerInfo{Sid: p.sid, Level: float32(level),
				Active: entry.flag("active", true)})
		}
		times, err := b.number("times", 1)
		if err != nil || times < 1 || times > maxSpeakerRepeats {
			return nil, bad("times must be from 1 to %d", maxSpeakerRepeats)
		}
		listeners := []*participant{}
		for _, p := range r.participants {
			if !p.crowd {
				listeners = append(listeners, p)
			}
		}
		message := speakersChanged(speakers...)
		for i := 0; i < int(times); i++ {
			for _, listener := range listeners {
				listener.send(message)
			}
			if i%crowdUpdatesPerTurn == crowdUpdatesPerTurn-1 {
				// As with a crowd's renames: the flood must not overflow what
				// the double holds for its listeners.
				c.server.mu.Unlock()
				waitUntilDrained(listeners)
				c.server.mu.Lock()
			}
		}
		return nil, nil
	})
}

func speakersChanged(speakers ...*livekit.SpeakerInfo) *livekit.SignalResponse {
	return &livekit.SignalResponse{Message: &livekit.SignalResponse_SpeakersChanged{
		SpeakersChanged: &livekit.SpeakersChanged{Speakers: speakers}}}
}

func (c *control) quality(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		r, err := c.roomOf(b, false)
		if err != nil {
			return nil, err
		}
		updates := []*livekit.ConnectionQualityInfo{}
		for _, entry := range b.entries("updates") {
			p := r.find(entry.text("identity", ""))
			if p == nil {
				return nil, bad("no participant %q", entry.text("identity", ""))
			}
			if _, given := entry["quality"]; !given {
				return nil, bad("quality is missing")
			}
			quality, err := entry.enum("quality", livekit.ConnectionQuality_value, "")
			if err != nil {
				return nil, err
			}
			score, err := entry.number("score", 0)
			if err != nil {
				return nil, err
			}
			updates = append(updates, &livekit.ConnectionQualityInfo{ParticipantSid: p.sid,
				Quality: livekit.ConnectionQuality(quality), Score: float32(score)})
		}
		r.broadcast(&livekit.SignalResponse{Message: &livekit.SignalResponse_ConnectionQuality{
			ConnectionQuality: &livekit.ConnectionQualityUpdate{Updates: updates}}}, nil)
		return nil, nil
	})
}

func (c *control) room(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		r, err := c.roomOf(b, true)
		if err != nil {
			return nil, err
		}
		if _, given := b["metadata"]; given {
			r.metadata = b.text("metadata", "")
		}
		if _, given := b["recording"]; given {
			r.activeRecording = b.flag("recording", false)
		}
		r.broadcast(&livekit.SignalResponse{Message: &livekit.SignalResponse_RoomUpdate{
			RoomUpdate: &livekit.RoomUpdate{Room: r.info()}}}, nil)
		return map[string]any{"sid": r.sid}, nil
	})
}

func (c *control) participant(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		p, err := c.participantOf(b)
		if err != nil {
			return nil, err
		}
		if _, given := b["metadata"]; given {
			p.metadata = b.text("metadata", "")
		}
		if _, given := b["name"]; given {
			p.name = b.text("name", "")
		}
		p.version++
		p.room.announce(p)
		return nil, nil
	})
}

func (c *control) mute(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		p, err := c.participantOf(b)
		if err != nil {
			return nil, err
		}
		track := p.tracks[b.text("track", "")]
		if track == nil {
			source, err := b.enum("source", livekit.TrackSource_value, "MICROPHONE")
			if err != nil {
				return nil, err
			}
			for _, sid := range p.trackOrder {
				if p.tracks[sid].Source == livekit.TrackSource(source) && track == nil {
					track = p.tracks[sid]
				}
			}
		}
		if track == nil {
			return nil, bad("no such track")
		}
		track.Muted = b.flag("muted", true)
		p.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Mute{Mute: &livekit.MuteTrackRequest{
			Sid: track.Sid, Muted: track.Muted}}})
		p.version++
		p.room.announce(p)
		return map[string]any{"track": track.Sid}, nil
	})
}

func (c *control) unpublish(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		p, err := c.participantOf(b)
		if err != nil {
			return nil, err
		}
		trackSid := b.text("track", "")
		if p.tracks[trackSid] == nil {
			return nil, bad("no such track")
		}
		p.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_TrackUnpublished{
			TrackUnpublished: &livekit.TrackUnpublishedResponse{TrackSid: trackSid}}})
		p.room.unpublish(p, trackSid)
		return nil, nil
	})
}

// keyframe asks a publisher for a key frame of one of its videos.
func (c *control) keyframe(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		p, err := c.participantOf(b)
		if err != nil {
			return nil, err
		}
		media := p.media[b.text("track", "")]
		if media == nil || media.kind != webrtc.RTPCodecTypeVideo {
			return nil, bad("%q publishes no video %q", p.identity, b.text("track", ""))
		}
		media.requestKeyframes()
		return nil, nil
	})
}

// lose loses the next packets of a track on their way to one subscriber.
func (c *control) lose(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		client, err := c.clientOf(b)
		if err != nil {
			return nil, err
		}
		count, err := b.number("count", 1)
		if err != nil || count < 1 || count > 1000 {
			return nil, bad("count must be from 1 to 1000")
		}
		track := b.text("track", "")
		switch b.text("on", "downlink") {
		case "downlink":
			if client.subscriber == nil || !client.subscriber.lose(track, int(count)) {
				return nil, bad("%q receives no track %q", client.identity(), track)
			}
		case "uplink":
			media := client.participant.media[track]
			if media == nil {
				return nil, bad("%q publishes no track %q", client.identity(), track)
			}
			media.loseOnArrival(int(count))
		default:
			return nil, bad("on must be downlink or uplink")
		}
		return nil, nil
	})
}

// candidates trickles a participant count candidates for one of its
// connections, as a faulty or hostile server might: host candidates on
// loopback ports nobody listens on, each its own. It answers once all are
// queued, never more at a time than half of what a client may leave unread.
func (c *control) candidates(b body) (map[string]any, error) {
	var client *client
	var count float64
	target := livekit.SignalTarget_SUBSCRIBER
	if _, err := c.locked(func() (map[string]any, error) {
		var err error
		if client, err = c.clientOf(b); err != nil {
			return nil, err
		}
		if count, err = b.number("count", 1); err != nil || count < 1 || count > 100000 {
			return nil, bad("count must be from 1 to 100000")
		}
		switch b.text("target", "SUBSCRIBER") {
		case "SUBSCRIBER":
		case "PUBLISHER":
			target = livekit.SignalTarget_PUBLISHER
		default:
			return nil, bad("target must be SUBSCRIBER or PUBLISHER")
		}
		return nil, nil
	}); err != nil {
		return nil, err
	}
	mid, index := "0", uint16(0)
	for i := 0; i < int(count); i++ {
		for len(client.outbox) > maxQueuedMessages/2 {
			select {
			case <-client.done:
				return nil, bad("%q left", client.identity())
			case <-time.After(time.Millisecond):
			}
		}
		client.sendCandidates([]candidateInit{{SDPMid: &mid, SDPMLineIndex: &index,
			Candidate: fmt.Sprintf("candidate:%d 1 udp %d 127.0.0.1 %d typ host", i+1, 2130706431-i, 20000+i%10000)}},
			target)
	}
	return map[string]any{"sent": int(count)}, nil
}

func (c *control) leave(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		p, err := c.participantOf(b)
		if err != nil {
			return nil, err
		}
		reason, err := b.enum("reason", livekit.DisconnectReason_value, "PARTICIPANT_REMOVED")
		if err != nil {
			return nil, err
		}
		action, err := b.enum("action", livekit.LeaveRequest_Action_value, "DISCONNECT")
		if err != nil {
			return nil, err
		}
		c.server.end(p, livekit.DisconnectReason(reason), livekit.LeaveRequest_Action(action))
		return nil, nil
	})
}

func (c *control) drop(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		target, err := c.clientOf(b)
		if err != nil {
			return nil, err
		}
		hold, err := b.number("hold_ms", 0)
		if err != nil {
			return nil, err
		}
		target.resumeWindow = time.Duration(hold) * time.Millisecond
		if target.resumeWindow > maxResumeWindow {
			target.resumeWindow = maxResumeWindow
		}
		target.drop()
		return nil, nil
	})
}

func (c *control) pings(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		target, err := c.clientOf(b)
		if err != nil {
			return nil, err
		}
		target.answersPings = b.flag("answer", true)
		return nil, nil
	})
}

// expireToken makes the token a participant joined with run out, as a long
// call's does: a resume or a join with it is refused from now on.
func (c *control) expireToken(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		target, err := c.clientOf(b)
		if err != nil {
			return nil, err
		}
		c.server.expiredTokens[target.grant.token] = true
		return nil, nil
	})
}

func (c *control) refreshToken(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		target, err := c.clientOf(b)
		if err != nil {
			return nil, err
		}
		ttl, err := b.number("ttl", defaultTokenLifetime)
		if err != nil {
			return nil, err
		}
		token, err := c.server.keys.refreshed(target.grant, time.Duration(ttl)*time.Second)
		if err != nil {
			return nil, err
		}
		target.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_RefreshToken{RefreshToken: token}})
		return map[string]any{"token": token}, nil
	})
}

func (c *control) joinPolicy(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		delay, err := b.number("delay_ms", 0)
		if err != nil {
			return nil, err
		}
		status, err := b.number("refuse_status", 0)
		if err != nil {
			return nil, err
		}
		times, err := b.number("times", 1)
		if err != nil {
			return nil, err
		}
		policy := &c.server.policy
		policy.delay = time.Duration(delay) * time.Millisecond
		if policy.delay < 0 {
			policy.delay = 0
		}
		if policy.delay > maxJoinDelay {
			policy.delay = maxJoinDelay
		}
		policy.refuseStatus = int(status)
		policy.refuseReason = b.text("reason", "refused by the test")
		policy.times = int(times)
		if _, given := b["auto_create_rooms"]; given {
			c.server.autoCreateRooms = b.flag("auto_create_rooms", true)
		}
		return nil, nil
	})
}

func (c *control) config(b body) (map[string]any, error) {
	if _, given := b["trickle"]; given {
		c.server.trickle.Store(b.flag("trickle", false))
	}
	if _, given := b["publisher_red"]; given {
		c.server.peers.publishersWithoutRed.Store(!b.flag("publisher_red", true))
	}
	for key, delay := range map[string]*atomic.Int64{
		"first_publisher_answer_delay_ms": &c.server.firstPublisherAnswerDelay,
		"publisher_answer_delay_ms":       &c.server.publisherAnswerDelay,
		"add_track_answer_delay_ms":       &c.server.addTrackAnswerDelay,
	} {
		if err := setAnswerDelay(b, key, delay); err != nil {
			return nil, err
		}
	}
	return nil, nil
}

func setAnswerDelay(b body, key string, delay *atomic.Int64) error {
	if _, given := b[key]; !given {
		return nil
	}
	milliseconds, err := b.number(key, 0)
	if err != nil {
		return err
	}
	if milliseconds < 0 || milliseconds > float64(maxJoinDelay.Milliseconds()) {
		return bad("%s is from 0 to %d", key, maxJoinDelay.Milliseconds())
	}
	delay.Store(int64(time.Duration(milliseconds) * time.Millisecond))
	return nil
}

func (c *control) token(b body) (map[string]any, error) {
	identity, _ := b["identity"].(string)
	roomName, _ := b["room"].(string)
	if identity == "" || roomName == "" {
		return nil, bad("a token needs an identity and a room")
	}
	ttl, err := b.number("ttl", defaultTokenLifetime)
	if err != nil {
		return nil, err
	}
	video, _ := b["video"].(map[string]any)
	token, err := c.server.keys.mint(identity, roomName, b.text("name", ""), b.text("metadata", ""),
		time.Duration(ttl)*time.Second, video)
	if err != nil {
		return nil, err
	}
	return map[string]any{"token": token}, nil
}

func (c *control) guest(b body) (map[string]any, error) {
	return c.locked(func() (map[string]any, error) {
		present := 0
		for _, r := range c.server.rooms {
			for _, p := range r.participants {
				if p.guest != nil {
					present++
				}
			}
		}
		if present >= maxGuests {
			return nil, bad("at most %d guests", maxGuests)
		}
		r, err := c.roomOf(b, true)
		if err != nil {
			return nil, err
		}
		identity := b.text("identity", "")
		if identity == "" {
			identity = c.server.newSid("guest-")
		}
		g, err := seatGuest(c.server, r, guestScript{identity: identity, name: truncate(b.text("name", "Guest"), 64),
			camera: b.flag("camera", true), simulcast: b.flag("simulcast", false), audio: b.text("audio", "speech"),
			hand: b.flag("hand", true),
			chat: b.flag("chat", true)})
		if err != nil {
			return nil, err
		}
		return map[string]any{"identity": identity, "sid": g.participant.sid}, nil
	})
}

// crowd seats people without connections of their own (a join afterwards
// lists them all), then renames them one update at a time, as a busy room's
// comings and goings do; leave takes every one of them out.
func (c *control) crowd(b body) (map[string]any, error) {
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	r, err := c.roomOf(b, true)
	if err != nil {
		return nil, err
	}
	if b.flag("leave", false) {
		for _, p := range append([]*participant{}, r.participants...) {
			if p.crowd {
				r.remove(p, livekit.DisconnectReason_CLIENT_INITIATED)
			}
		}
		return nil, nil
	}
	count, err := b.number("count", 0)
	if err != nil {
		return nil, err
	}
	updates, err := b.number("updates", 0)
	if err != nil {
		return nil, err
	}
	if count < 0 || count > maxCrowd || updates < 0 || updates > maxCrowdUpdates {
		return nil, bad("at most %d people and %d updates", maxCrowd, maxCrowdUpdates)
	}
	crowd := []*participant{}
	for _, p := range r.participants {
		if p.crowd {
			crowd = append(crowd, p)
		}
	}
	seated := []*livekit.ParticipantInfo{}
	for i := 0; i < int(count); i++ {
		number := len(crowd) + 1
		person := newParticipant(c.server, r, "crowd-"+itoa(number), "Crowd "+itoa(number), "")
		person.crowd = true
		r.participants = append(r.participants, person)
		crowd = append(crowd, person)
		seated = append(seated, person.info())
	}
	among, err := b.number("among", float64(len(crowd)))
	if err != nil {
		return nil, err
	}
	renamed := crowd[:clamp(int(among), 0, len(crowd))]
	if updates > 0 && len(renamed) == 0 {
		return nil, bad("no crowd to update")
	}
	if len(seated) > 0 {
		r.broadcast(updateOf(seated...), nil)
	}
	listeners := []*participant{}
	for _, p := range r.participants {
		if !p.crowd {
			listeners = append(listeners, p)
		}
	}
	for i := 0; i < int(updates); i++ {
		person := renamed[i%len(renamed)]
		person.name = "Crowd " + itoa(i)
		person.version++
		update := updateOf(person.info())
		for _, listener := range listeners {
			listener.send(update)
		}
		if i%crowdUpdatesPerTurn == crowdUpdatesPerTurn-1 {
			// Lets signalling and other commands through between batches,
			// and the listeners' queues drain: a flood meant to load the
			// clients must not overflow what the double holds for them.
			c.server.mu.Unlock()
			waitUntilDrained(listeners)
			c.server.mu.Lock()
		}
	}
	return map[string]any{"people": len(crowd)}, nil
}

// How long a crowd's updates wait for listeners to read those before.
const drainPatience = 10 * time.Second

func waitUntilDrained(listeners []*participant) {
	deadline := time.Now().Add(drainPatience)
	for _, listener := range listeners {
		for listener.client != nil && len(listener.client.outbox) > maxQueuedMessages/2 && time.Now().Before(deadline) {
			time.Sleep(time.Millisecond)
		}
	}
}

func itoa(number int) string { return strconv.Itoa(number) }

func clamp(value, least, most int) int {
	if value < least {
		return least
	}
	if value > most {
		return most
	}
	return value
}
