package main

import (
	"sync"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

const (
	// Messages waiting for a client that does not read; past this the
	// double gives up on it rather than grow without end.
	maxQueuedMessages = 1000
	// Candidates that came before their description wait for it, up to this
	// many per connection.
	maxQueuedCandidates = 64
	closeGrace          = 2 * time.Second
)

// client is a participant connected over the signalling socket: its
// requests, its publisher connection (the client offers) and its subscriber
// connection (the double offers).
type client struct {
	server       *server
	participant  *participant
	grant        *grant
	socketMu     sync.Mutex
	socket       *websocket.Conn // the latest; a resume replaces it
	outbox       chan []byte     // a nil entry closes the socket once everything before it is out
	done         chan struct{}
	answersPings bool
	protocol     int // the client's protocol level, as it joined

	pending       []*livekit.TrackInfo // answered with track_published, media not yet seen; by cid
	pendingCids   []string
	redlessCids   map[string]bool   // add_track requests that turned RED off
	publishedMids map[string]string // publisher mid -> track sid
	waiting       map[livekit.SignalTarget][]webrtc.ICECandidateInit

	publisher  *publisher
	subscriber *subscriber
	closeOnce  sync.Once
	// A resumed client restarts ICE on its publisher; the subscriber then
	// restarts too, with its next offer.
	resumed bool
	// How long a session whose socket was dropped waits for a resume before
	// its participant leaves, as a server keeps one whose peer connections
	// live; none: it leaves at once.
	resumeWindow time.Duration
}

func newClient(s *server, p *participant, g *grant, socket *websocket.Conn) (*client, error) {
	c := &client{server: s, participant: p, grant: g, socket: socket, outbox: make(chan []byte, maxQueuedMessages),
		done:         make(chan struct{}),
		answersPings: true, publishedMids: map[string]string{}, redlessCids: map[string]bool{},
		waiting: map[livekit.SignalTarget][]webrtc.ICECandidateInit{}}
	var err error
	if c.subscriber, err = newSubscriber(c); err != nil {
		return nil, err
	}
	if c.publisher, err = newPublisher(c); err != nil {
		c.subscriber.close()
		return nil, err
	}
	go c.writeInOrder()
	return c, nil
}

func (c *client) identity() string { return c.participant.identity }

// send queues a message for the client; a client that stops reading is cut
// off rather than let the queue grow.
func (c *client) send(response *livekit.SignalResponse) {
	frame, err := proto.Marshal(response)
	if err != nil {
		logf("%s: unencodable response: %v", c.identity(), err)
		return
	}
	c.enqueue(frame)
}

func (c *client) enqueue(frame []byte) {
	select {
	case <-c.done:
		return
	default:
	}
	select {
	case c.outbox <- frame:
	default:
		logf("%s: %d messages unread, connection dropped", c.identity(), maxQueuedMessages)
		c.drop()
	}
}

func (c *client) writeInOrder() {
	for {
		var frame []byte
		select {
		case frame = <-c.outbox:
		case <-c.done:
			_ = c.currentSocket().Close()
			return
		}
		socket := c.currentSocket()
		if frame == nil {
			deadline := time.Now().Add(closeGrace)
			_ = socket.WriteControl(websocket.CloseMessage,
				websocket.FormatCloseMessage(websocket.CloseNormalClosure, ""), deadline)
			_ = socket.Close()
			return
		}
		_ = socket.SetWriteDeadline(time.Now().Add(closeGrace * 5))
		if err := socket.WriteMessage(websocket.BinaryMessage, frame); err != nil {
			logf("%s: signalling socket closed, a message could not be written: %v", c.identity(), err)
			_ = socket.Close()
		}
	}
}

func (c *client) currentSocket() *websocket.Conn {
	c.socketMu.Lock()
	defer c.socketMu.Unlock()
	return c.socket
}

// resume takes a client's new socket in place of its old one, which is
// closed without a word: the participant, its connections and its
// subscriptions stay as they are.
func (c *client) resume(socket *websocket.Conn) {
	c.socketMu.Lock()
	previous := c.socket
	c.socket = socket
	c.socketMu.Unlock()
	_ = previous.Close()
	c.resumed = true
	c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Reconnect{Reconnect: &livekit.ReconnectResponse{
		IceServers: c.server.iceServers,
		ServerInfo: &livekit.ServerInfo{Edition: livekit.ServerInfo_Standard, Version: serverVersion,
			Protocol: protocolLevel}}}})
}

// closeAfterQueued lets queued messages out, then closes the socket with a
// closing handshake.
func (c *client) closeAfterQueued() { c.enqueue(nil) }

// drop cuts the socket with no closing handshake, as a lost network does.
func (c *client) drop() { _ = c.currentSocket().Close() }

func (c *client) sendCandidates(candidates []candidateInit, target livekit.SignalTarget) {
	for _, candidate := range candidates {
		text, err := jsonText(candidate)
		if err != nil {
			continue
		}
		c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Trickle{Trickle: &livekit.TrickleRequest{
			CandidateInit: text, Target: target}}})
	}
}

// greetedByGuests runs when the client's subscriber data channel opens: as
// LiveKit's server does once a participant's connections are up, everyone
// learns that it is active (data sent to it from now on arrives), and the
// room's guests show their raised hands.
func (c *client) greetedByGuests() {
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	if c.participant.room.find(c.participant.identity) != c.participant {
		return
	}
	if c.participant.state != livekit.ParticipantInfo_ACTIVE {
		c.participant.state = livekit.ParticipantInfo_ACTIVE
		c.participant.version++
		c.participant.room.announce(c.participant)
	}
	for _, other := range c.participant.room.participants {
		if other.guest != nil {
			other.guest.greet(c.participant)
		}
	}
}

// describe adds what tests read of this client to its state.
func (c *client) describe(entry map[string]any) {
	c.subscriber.describe(entry)
	requests := map[string]int64{}
	waits := map[string][]int{}
	packets := map[string]int64{}
	runs := map[string]any{}
	lostOnArrival := map[string]int64{}
	lateOnArrival := map[string]int64{}
	codecs := map[string]string{}
	for sid, media := range c.participant.media {
		lostOnArrival[sid] = media.lostOnArrival.Load()
		lateOnArrival[sid] = media.arrivedLate()
		codecs[sid] = media.mimeType
		if count := media.keyframeRequests.Load(); count > 0 {
			requests[sid] = count
			waits[sid] = media.waitsForKeyframes()
		}
		packets[sid] = media.packets.Load()
		if media.kind == webrtc.RTPCodecTypeVideo {
			runs[sid] = map[string]int64{"runs": media.runs.Load(), "on_keyframe": media.runsOnKeyframe.Load()}
		}
	}
	entry["keyframe_requests"] = requests
	entry["keyframe_waits"] = waits
	entry["packets_received"] = packets
	entry["video_runs"] = runs
	entry["lost_on_arrival"] = lostOnArrival
	entry["late_on_arrival"] = lateOnArrival
	entry["published_codecs"] = codecs
}

// rejoinAfresh ends the client's session and asks it to join again, as a
// server does once it gives up on a negotiation: the next session
// negotiates both connections anew.
func (c *client) rejoinAfresh() {
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	me := c.participant
	if me.room.find(me.identity) != me {
		return
	}
	logf("%s: told to join again", c.identity())
	c.server.end(me, livekit.DisconnectReason_STATE_MISMATCH, livekit.LeaveRequest_RECONNECT)
	me.room.remove(me, livekit.DisconnectReason_STATE_MISMATCH)
}

// close ends both connections once the participant is gone.
func (c *client) close() {
	c.closeOnce.Do(func() {
		c.subscriber.close()
		c.publisher.close()
		close(c.done)
	})
}
