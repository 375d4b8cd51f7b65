package main

import (
	"encoding/json"
	"fmt"
	"sort"
	"sync"
	"sync/atomic"
	"time"

	"google.golang.org/protobuf/encoding/protojson"
	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

const (
	maxRooms            = 200
	maxRecordedRequests = 2000
	defaultRoomMetadata = `{"locked": false, "recording": false}`
)

// joinPolicy is scripted trouble for the next joins: a delay before the
// answer, or a refusal with an HTTP status.
type joinPolicy struct {
	delay        time.Duration
	refuseStatus int // 0: none
	refuseReason string
	times        int // -1: every join
}

// take uses up one join of the policy and says what to do with it.
func (j *joinPolicy) take() (time.Duration, int) {
	if j.times == 0 {
		return 0, 0
	}
	if j.times > 0 {
		j.times--
	}
	return j.delay, j.refuseStatus
}

// server holds every room. One lock guards all of it, as the rooms change
// only on signalling requests, control commands and published media
// appearing, none of which is frequent; media itself never takes it.
type server struct {
	mu              sync.Mutex
	keys            *keys
	peers           *peerFactory
	iceServers      []*livekit.ICEServer // named in every join and reconnect response
	rooms           map[string]*room
	roomOrder       []string
	nextSid         int
	policy          joinPolicy
	autoCreateRooms bool
	trickle         atomic.Bool
	// How long the answer to a session's first publisher offer is held back,
	// as on a path that delays the publisher's handshake.
	firstPublisherAnswerDelay atomic.Int64
	// How long every answer to a publisher offer is held back, so that a
	// client changes its tracks while an offer is out.
	publisherAnswerDelay atomic.Int64
	// How long every answer to an add_track is held back, so that a
	// client's connection can go while a track's request is out.
	addTrackAnswerDelay atomic.Int64
	received            []json.RawMessage
	expiredTokens       map[string]bool // refused from now on, as if they had run out
	guestMedia          string          // folder of the guests' prepared media
	// How long a subscriber offer may stay unanswered on a connection that
	// is up.
	negotiationPatience time.Duration
}

func newServer(k *keys, peers *peerFactory, guestMedia string) *server {
	return &server{keys: k, peers: peers, rooms: map[string]*room{}, autoCreateRooms: true,
		expiredTokens: map[string]bool{},
		policy:        joinPolicy{refuseReason: "refused by the test"}, guestMedia: guestMedia,
		negotiationPatience: defaultNegotiationPatience}
}

func (s *server) newSid(prefix string) string {
	s.nextSid++
	return fmt.Sprintf("%s%d", prefix, s.nextSid)
}

// room finds a room by name, creating it when asked to.
func (s *server) room(name string, create bool) (*room, error) {
	if r, ok := s.rooms[name]; ok || !create {
		return r, nil
	}
	if len(s.rooms) >= maxRooms {
		return nil, refuse(503, "too many rooms")
	}
	r := &room{sid: s.newSid("RM_"), name: name, metadata: defaultRoomMetadata, createdAt: time.Now()}
	s.rooms[name] = r
	s.roomOrder = append(s.roomOrder, name)
	return r, nil
}

var wireJSON = protojson.MarshalOptions{UseProtoNames: true}

// record keeps what a client sent, for tests to read back.
func (s *server) record(p *participant, kind string, message proto.Message, extra map[string]any) {
	entry := map[string]any{"identity": p.identity, "room": p.room.name, "kind": kind}
	for key, value := range extra {
		entry[key] = value
	}
	if text, err := wireJSON.Marshal(message); err == nil {
		entry["message"] = json.RawMessage(text)
	}
	raw, err := json.Marshal(entry)
	if err != nil {
		return
	}
	if len(s.received) >= maxRecordedRequests {
		s.received = s.received[1:]
	}
	s.received = append(s.received, raw)
}

// end is the server's leave: it tells the participant why, then takes it
// out (for a disconnect) and closes its socket once the leave is out.
func (s *server) end(p *participant, reason livekit.DisconnectReason, action livekit.LeaveRequest_Action) {
	p.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Leave{Leave: &livekit.LeaveRequest{
		Reason: reason, Action: action, CanReconnect: action != livekit.LeaveRequest_DISCONNECT}}})
	if action == livekit.LeaveRequest_DISCONNECT {
		p.room.remove(p, reason)
	}
	switch {
	case p.client != nil:
		p.client.closeAfterQueued()
	case p.guest != nil:
		p.guest.leave()
	}
}

// state is what tests read of the rooms.
func (s *server) state() map[string]any {
	rooms := []any{}
	for _, name := range s.roomOrder {
		r := s.rooms[name]
		people := []any{}
		for _, p := range r.participants {
			tracks := []json.RawMessage{}
			for _, sid := range p.trackOrder {
				if text, err := wireJSON.Marshal(p.tracks[sid]); err == nil {
					tracks = append(tracks, text)
				}
			}
			rates, steps, gaps := map[string]any{}, map[string]any{}, map[string]any{}
			for sid, media := range p.media {
				rates[sid] = media.layerBitrates()
				steps[sid] = media.timestampSteps()
				gaps[sid] = media.arrivalGaps()
			}
			entry := map[string]any{"identity": p.identity, "sid": p.sid, "name": p.name, "metadata": p.metadata,
				"tracks": tracks, "layer_bitrates": rates, "timestamp_steps": steps, "arrival_gaps": gaps}
			if p.client != nil {
				p.client.describe(entry)
			}
			people = append(people, entry)
		}
		rooms = append(rooms, map[string]any{"name": r.name, "sid": r.sid, "metadata": r.metadata,
			"active_recording": r.activeRecording, "participants": people})
	}
	return map[string]any{"rooms": rooms, "time": float64(time.Now().UnixMicro()) / 1e6}
}

func sortedKeys[V any](m map[string]V) []string {
	keys := make([]string, 0, len(m))
	for key := range m {
		keys = append(keys, key)
	}
	sort.Strings(keys)
	return keys
}
