package main

import (
	"net/http"
	"strconv"
	"strings"
	"time"

	"github.com/gorilla/websocket"
	"google.golang.org/protobuf/proto"
	"google.golang.org/protobuf/reflect/protoreflect"
	"plendix.test/livekit"
)

const (
	// A signalling frame holds one request; offers with many m-lines stay
	// far below this.
	maxSignalFrameBytes = 1024 * 1024
	// A real server asks every participant for a ping this often and gives
	// up after the timeout; clients take both from the join response.
	pingInterval           = 5
	pingTimeout            = 15
	maxParticipantsPerRoom = 50
	protocolLevel          = 16
	serverVersion          = "plendix-double"
)

var upgrader = websocket.Upgrader{
	ReadBufferSize: 64 * 1024, WriteBufferSize: 64 * 1024,
	// Clients of every origin are welcome: the double listens on loopback only.
	CheckOrigin: func(*http.Request) bool { return true },
}

// ServeHTTP answers LiveKit's v0 paths: /rtc and its /rtc/validate
// companion. Refusals answer the upgrade with an HTTP status, as a real
// server does, so that clients read 401, 403 or 404 rather than a closed
// socket.
func (s *server) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	if allowEveryOrigin(w, r) {
		return
	}
	route := strings.TrimRight(r.URL.Path, "/")
	g, err := s.admit(route, r)
	if err == nil && route == "/rtc" {
		err = s.applyJoinPolicy()
	}
	if err != nil {
		refused, ok := err.(*refusal)
		if !ok {
			refused = refuse(500, "%v", err)
		}
		logf("join refused with %d: %s", refused.status, refused.reason)
		w.Header().Set("Content-Type", "text/plain")
		w.WriteHeader(refused.status)
		_, _ = w.Write([]byte(refused.reason))
		return
	}
	if route == "/rtc/validate" {
		w.Header().Set("Content-Type", "text/plain")
		_, _ = w.Write([]byte("success"))
		return
	}
	socket, err := upgrader.Upgrade(w, r, nil)
	if err != nil {
		return // the upgrader has answered already
	}
	socket.SetReadLimit(maxSignalFrameBytes)
	logf("join accepted for %q in %q", g.identity, g.room)
	s.serveSocket(socket, r.URL.Query(), g)
}

// allowEveryOrigin lets pages of any origin read the answers, as a real
// server does (it relies on the token, not the origin): a browser SDK reads
// /validate from its page's origin to learn why a join failed. It answers a
// preflight itself and then reports that nothing is left to do.
func allowEveryOrigin(w http.ResponseWriter, r *http.Request) bool {
	origin := r.Header.Get("Origin")
	if origin == "" {
		return false
	}
	w.Header().Set("Access-Control-Allow-Origin", origin)
	w.Header().Add("Vary", "Origin")
	if r.Method != http.MethodOptions || r.Header.Get("Access-Control-Request-Method") == "" {
		return false
	}
	w.Header().Set("Access-Control-Allow-Methods", r.Header.Get("Access-Control-Request-Method"))
	if headers := r.Header.Get("Access-Control-Request-Headers"); headers != "" {
		w.Header().Set("Access-Control-Allow-Headers", headers)
	}
	w.WriteHeader(http.StatusNoContent)
	return true
}

func (s *server) admit(route string, r *http.Request) (*grant, error) {
	if route != "/rtc" && route != "/rtc/validate" {
		return nil, refuse(404, "not found")
	}
	query := r.URL.Query()
	token := query.Get("access_token")
	if authorization := r.Header.Get("Authorization"); strings.HasPrefix(authorization, "Bearer ") {
		token = strings.TrimPrefix(authorization, "Bearer ")
	}
	g, err := s.keys.verify(token)
	if err != nil {
		return nil, err
	}
	if wanted := query.Get("room"); wanted != "" && wanted != g.room {
		return nil, refuse(401, "the room asked for is not the token's room")
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.expiredTokens[token] {
		return nil, refuse(401, "invalid token: expired")
	}
	if _, exists := s.rooms[g.room]; !s.autoCreateRooms && !exists {
		return nil, refuse(404, "requested room does not exist")
	}
	return g, nil
}

func (s *server) applyJoinPolicy() error {
	s.mu.Lock()
	delay, status := s.policy.take()
	reason := s.policy.refuseReason
	s.mu.Unlock()
	time.Sleep(delay)
	if status != 0 {
		return refuse(status, "%s", reason)
	}
	return nil
}

// serveSocket seats the client, then reads its requests until the socket
// closes or stays silent past the ping timeout.
func (s *server) serveSocket(socket *websocket.Conn, query map[string][]string, g *grant) {
	first := func(key string) string {
		if values := query[key]; len(values) > 0 {
			return values[0]
		}
		return ""
	}
	s.mu.Lock()
	var c *client
	var refusal *livekit.SignalResponse
	if first("reconnect") == "1" {
		c, refusal = s.resume(socket, g, first("sid"))
	} else {
		protocol, _ := strconv.Atoi(first("protocol"))
		c, refusal = s.seat(socket, g, first("auto_subscribe") != "0" && first("auto_subscribe") != "false", protocol)
	}
	if c != nil {
		logf("%s: in %q as %s (protocol %s, sdk %s, reconnect %q)", g.identity, g.room, c.participant.sid,
			first("protocol"), first("sdk"), first("reconnect"))
	}
	s.mu.Unlock()
	if c == nil {
		if refusal != nil {
			frame, _ := proto.Marshal(refusal)
			_ = socket.WriteMessage(websocket.BinaryMessage, frame)
			_ = socket.WriteControl(websocket.CloseMessage,
				websocket.FormatCloseMessage(websocket.CloseNormalClosure, ""), time.Now().Add(closeGrace))
		}
		_ = socket.Close()
		return
	}
	defer func() {
		s.mu.Lock()
		hold := c.resumeWindow
		c.resumeWindow = 0
		s.mu.Unlock()
		if hold > 0 {
			time.Sleep(hold)
		}
		s.mu.Lock()
		resumed := c.currentSocket() != socket
		if !resumed {
			c.participant.room.remove(c.participant, livekit.DisconnectReason_SIGNAL_CLOSE)
		}
		s.mu.Unlock()
		if !resumed {
			c.close()
		}
	}()
	for {
		_ = socket.SetReadDeadline(time.Now().Add(pingTimeout * time.Second))
		kind, frame, err := socket.ReadMessage()
		if err != nil {
			if strings.Contains(err.Error(), "timeout") {
				logf("%s: silent for %d s, connection closed", g.identity, pingTimeout)
			}
			return
		}
		if kind != websocket.BinaryMessage {
			logf("%s: text frame ignored; LiveKit signalling is binary", g.identity)
			continue
		}
		s.mu.Lock()
		c.handle(frame)
		s.mu.Unlock()
	}
}

// seat puts a joining client in its room and greets it: the join response,
// an update to the others, and the first subscriber offer. A client that
// cannot be seated gets the leave message to send instead.
func (s *server) seat(socket *websocket.Conn, g *grant, autoSubscribe bool, protocol int) (*client, *livekit.SignalResponse) {
	r, err := s.room(g.room, true)
	if err != nil {
		return nil, nil
	}
	previous := r.find(g.identity)
	seated := 0
	for _, p := range r.participants {
		if !p.crowd {
			seated++
		}
	}
	if previous == nil && seated >= maxParticipantsPerRoom {
		logf("%s: room %q is full", g.identity, r.name)
		return nil, leaveOf(livekit.DisconnectReason_JOIN_FAILURE, livekit.LeaveRequest_DISCONNECT)
	}
	if previous != nil {
		s.end(previous, livekit.DisconnectReason_DUPLICATE_IDENTITY, livekit.LeaveRequest_DISCONNECT)
	}
	me := newParticipant(s, r, g.identity, g.name, g.metadata)
	me.autoSubscribe, me.canSubscribe = autoSubscribe, g.canSubscribe
	me.permission = &livekit.ParticipantPermission{CanSubscribe: g.canSubscribe, CanPublish: g.canPublish,
		CanPublishData: g.canPublishData, CanUpdateMetadata: g.canUpdateOwnMetadata}
	c, err := newClient(s, me, g, socket)
	if err != nil {
		logf("%s: cannot make its connections: %v", g.identity, err)
		return nil, nil
	}
	c.protocol = protocol
	me.client = c
	others := r.others(me)
	r.participants = append(r.participants, me)
	otherInfos := make([]*livekit.ParticipantInfo, 0, len(others))
	for _, other := range others {
		otherInfos = append(otherInfos, other.info())
	}
	c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Join{Join: &livekit.JoinResponse{
		Room: r.info(), Participant: me.info(), OtherParticipants: otherInfos, SubscriberPrimary: true,
		IceServers:   s.iceServers,
		PingInterval: pingInterval, PingTimeout: pingTimeout, ServerVersion: serverVersion,
		ServerInfo: &livekit.ServerInfo{Edition: livekit.ServerInfo_Standard, Version: serverVersion,
			Protocol: protocolLevel}}}})
	update := updateOf(me.info())
	for _, other := range others {
		other.send(update)
	}
	if me.autoSubscribe && g.canSubscribe {
		for _, other := range others {
			for _, trackSid := range other.trackOrder {
				me.subscribe(other, trackSid)
			}
		}
	}
	c.subscriber.negotiate()
	return c, nil
}

// resume takes a client back on a new socket while its session lives, that
// is until the double has noticed its old socket gone. A session already
// gone is answered as a server that lost it does: with a leave asking for a
// full reconnect.
func (s *server) resume(socket *websocket.Conn, g *grant, sid string) (*client, *livekit.SignalResponse) {
	if r := s.rooms[g.room]; r != nil {
		if p := r.find(g.identity); p != nil && p.client != nil && p.sid == sid {
			p.client.resume(socket)
			return p.client, nil
		}
	}
	logf("%s: resume of %q refused; a full reconnect is wanted", g.identity, sid)
	return nil, leaveOf(livekit.DisconnectReason_STATE_MISMATCH, livekit.LeaveRequest_RECONNECT)
}

func leaveOf(reason livekit.DisconnectReason, action livekit.LeaveRequest_Action) *livekit.SignalResponse {
	return &livekit.SignalResponse{Message: &livekit.SignalResponse_Leave{Leave: &livekit.LeaveRequest{
		Reason: reason, Action: action, CanReconnect: action != livekit.LeaveRequest_DISCONNECT}}}
}

// requestKind is the name of the request's member, as tests ask for it.
func requestKind(request *livekit.SignalRequest) string {
	message := request.ProtoReflect()
	field := message.WhichOneof(message.Descriptor().Oneofs().ByName(protoreflect.Name("message")))
	if field == nil {
		return "unknown"
	}
	return string(field.Name())
}
