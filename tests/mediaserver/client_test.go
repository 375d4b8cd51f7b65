package main

import (
	"encoding/json"
	"fmt"
	"io"
	"net"
	"net/http"
	"net/url"
	"os"
	"strings"
	"sync"
	"testing"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"
	"google.golang.org/protobuf/reflect/protoreflect"
	"plendix.test/livekit"
)

// Generous: a busy test machine runs many of these at once.
const patience = 30 * time.Second

// testDouble is one double per test, in this process, on free loopback
// ports, reached over its real signalling and control ports.
type testDouble struct {
	t             testing.TB
	server        *server
	url           string
	control       string
	controlSecret string
}

func startDouble(t *testing.T) *testDouble {
	t.Helper()
	k, err := newKeys("test-key", randomID())
	if err != nil {
		t.Fatal(err)
	}
	peers, err := newPeerFactory(net.IPv4(127, 0, 0, 1))
	if err != nil {
		t.Fatal(err)
	}
	s := newServer(k, peers, os.Getenv("PLENDIX_GUEST_MEDIA"))
	d := &testDouble{t: t, server: s, controlSecret: randomID()}
	d.url = "ws://" + listen(t, s)
	d.control = "http://" + listen(t, newControl(s, d.controlSecret))
	return d
}

func listen(t *testing.T, handler http.Handler) string {
	listener, err := net.Listen("tcp4", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	server := &http.Server{Handler: handler}
	go func() { _ = server.Serve(listener) }()
	t.Cleanup(func() { _ = server.Close() })
	return listener.Addr().String()
}

// command runs a control command and returns its answer; a refused one
// fails the test.
func (d *testDouble) command(path string, request map[string]any) map[string]any {
	d.t.Helper()
	raw, _ := json.Marshal(request)
	post, _ := http.NewRequest(http.MethodPost, d.control+path, strings.NewReader(string(raw)))
	post.Header.Set("Content-Type", "application/json")
	response, err := d.ask(post)
	if err != nil {
		d.t.Fatal(err)
	}
	defer response.Body.Close()
	answer := map[string]any{}
	body, _ := io.ReadAll(response.Body)
	_ = json.Unmarshal(body, &answer)
	if response.StatusCode != 200 {
		d.t.Fatalf("%s answered %d: %s", path, response.StatusCode, body)
	}
	return answer
}

func (d *testDouble) get(path string) map[string]any {
	d.t.Helper()
	get, _ := http.NewRequest(http.MethodGet, d.control+path, nil)
	response, err := d.ask(get)
	if err != nil {
		d.t.Fatal(err)
	}
	defer response.Body.Close()
	answer := map[string]any{}
	if err := json.NewDecoder(response.Body).Decode(&answer); err != nil {
		d.t.Fatal(err)
	}
	return answer
}

// ask sends a request to the control port with the double's secret.
func (d *testDouble) ask(request *http.Request) (*http.Response, error) {
	request.Header.Set("Authorization", "Bearer "+d.controlSecret)
	return http.DefaultClient.Do(request)
}

func (d *testDouble) token(identity string, video map[string]any) string {
	if video == nil {
		video = map[string]any{}
	}
	return d.command("/token", map[string]any{"identity": identity, "room": "office",
		"name": strings.ToUpper(identity[:1]) + identity[1:], "video": video})["token"].(string)
}

// participant is what /state says of one participant.
func (d *testDouble) participant(identity string) map[string]any {
	for _, r := range d.get("/state")["rooms"].([]any) {
		for _, p := range r.(map[string]any)["participants"].([]any) {
			if p.(map[string]any)["identity"] == identity {
				return p.(map[string]any)
			}
		}
	}
	return nil
}

// trackState is what the double's state says of a publisher's track of a
// source and of a subscriber's subscription to it, for a failure message.
func (d *testDouble) trackState(publisher, subscriber, source string) string {
	owner, receiver := d.participant(publisher), d.participant(subscriber)
	sid := ""
	tracks, _ := owner["tracks"].([]any)
	for _, track := range tracks {
		if track.(map[string]any)["source"] == source {
			sid = track.(map[string]any)["sid"].(string)
		}
	}
	// Of each entry, the track's value, or whether a list holds it.
	about := func(participant map[string]any, keys ...string) map[string]any {
		entries := map[string]any{}
		for _, key := range keys {
			switch value := participant[key].(type) {
			case map[string]any:
				entries[key] = value[sid]
			case []any:
				entries[key] = containsValue(value, sid)
			}
		}
		return entries
	}
	text, _ := json.Marshal(map[string]any{"track": sid,
		publisher:  about(owner, "keyframe_requests", "keyframe_waits", "packets_received", "video_runs"),
		subscriber: about(receiver, "subscribed", "awaiting_answer", "awaiting_keyframe", "paused", "forwarded")})
	return string(text)
}

func containsValue(list []any, wanted any) bool {
	for _, item := range list {
		if item == wanted {
			return true
		}
	}
	return false
}

// trackSid waits until the double has a participant's track of that
// source: a track is published once its first packet is in.
func (d *testDouble) trackSid(identity, source string) string {
	d.t.Helper()
	sid := ""
	eventually(d.t, identity+"'s "+source, func() bool {
		for _, track := range d.participant(identity)["tracks"].([]any) {
			if track.(map[string]any)["source"] == source {
				sid = track.(map[string]any)["sid"].(string)
			}
		}
		return sid != ""
	})
	return sid
}

func eventually(t testing.TB, what string, condition func() bool) {
	t.Helper()
	eventuallyExplained(t, what, condition, func() string { return "" })
}

// eventuallyExplained is eventually whose failure also says what explain
// finds then.
func eventuallyExplained(t testing.TB, what string, condition func() bool, explain func() string) {
	t.Helper()
	deadline := time.Now().Add(patience)
	for !condition() {
		if time.Now().After(deadline) {
			t.Fatalf("timed out waiting for %s%s", what, explain())
		}
		time.Sleep(20 * time.Millisecond)
	}
}

type receivedData struct {
	label  string
	packet *livekit.DataPacket
}

// testClient is a small LiveKit v0 client written from the protocol facts
// on pion, to drive the double as a real client would: join, answer
// subscriber offers in order, publish through add_track, send and receive
// data packets, and keep every server message for the test to look at.
type testClient struct {
	t        testing.TB
	double   *testDouble
	identity string
	token    string
	socket   *websocket.Conn
	writeMu  sync.Mutex

	publisher  *webrtc.PeerConnection
	subscriber *webrtc.PeerConnection
	channels   map[string]*webrtc.DataChannel

	mu               sync.Mutex
	messages         map[string][]*livekit.SignalResponse
	taken            map[string]int
	data             []receivedData
	frames           map[string]int             // "<publisher sid> <kind>": video frames or audio packets
	sequences        map[string]map[uint16]int  // times each sequence number arrived, by the key of frames
	video            map[string][]receivedVideo // every video packet, by the key of frames
	ssrcs            map[string]uint32
	firstPayloads    map[string][]byte
	lastPayloads     map[string][]byte
	subscriberSDP    string
	subscriberOffers []string
	subscriberOpen   map[string]bool
	// plainOpus answers audio with Opus alone, never RED; prefersRED
	// answers RED ahead of Opus.
	plainOpus, prefersRED bool
	// publishesWithoutRED turns RED off in its add_track requests.
	publishesWithoutRED bool
	// withholding leaves subscriber offers unanswered, as a client whose
	// negotiation is stuck.
	withholding bool
	// receiveCap, if set, bounds what the subscriber connection receives.
	receiveCap *receiveCap
	offerID    uint32
	join       *livekit.JoinResponse
	closed     bool
}

func newTestClient(d *testDouble, identity string) *testClient {
	return newTestClientWithToken(d, identity, d.token(identity, nil))
}

func newTestClientWithToken(d *testDouble, identity, token string) *testClient {
	c := &testClient{t: d.t, double: d, identity: identity, token: token,
		messages: map[string][]*livekit.SignalResponse{}, taken: map[string]int{}, frames: map[string]int{},
		sequences: map[string]map[uint16]int{}, ssrcs: map[string]uint32{}, video: map[string][]receivedVideo{},
		firstPayloads: map[string][]byte{}, lastPayloads: map[string][]byte{}, subscriberOpen: map[string]bool{}, channels: map[string]*webrtc.DataChannel{}}
	d.t.Cleanup(c.close)
	return c
}

// dial opens the signalling socket; the HTTP status of a refusal comes back.
func (c *testClient) dial(query url.Values, header http.Header) (int, error) {
	if query == nil {
		query = url.Values{}
	}
	for key, value := range map[string]string{"access_token": c.token, "auto_subscribe": "1", "protocol": "16",
		"sdk": "go", "version": "0.1", "os": "linux"} {
		if _, set := query[key]; !set {
			query.Set(key, value)
		}
	}
	socket, response, err := websocket.DefaultDialer.Dial(c.double.url+"/rtc?"+query.Encode(), header)
	if err != nil {
		status := 0
		if response != nil {
			status = response.StatusCode
		}
		return status, err
	}
	c.locked(func() { c.socket = socket })
	return 101, nil
}

// connect joins with media connections and returns the first message.
func (c *testClient) connect(query url.Values) *livekit.SignalResponse {
	c.t.Helper()
	address := net.IPv4(127, 0, 0, 1)
	if given := net.ParseIP(os.Getenv("PLENDIX_MEDIA_CLIENT_ADDRESS")); given != nil {
		address = given // across impaired-network's veth pair
	}
	factory, err := newPeerFactory(address, allowReplays)
	if err != nil {
		c.t.Fatal(err)
	}
	// Both connections take the double's publisher side: RID simulcast to
	// send, transport-wide feedback on what it receives.
	if c.publisher, err = factory.newPublisherPeer(); err != nil {
		c.t.Fatal(err)
	}
	if c.subscriber, err = factory.newPublisherPeer(); err != nil {
		c.t.Fatal(err)
	}
	if c.receiveCap != nil {
		c.subscriber.Close()
		capped, err := publishingAPI(peerSettings(address, allowReplays), true, c.receiveCap)
		if err != nil {
			c.t.Fatal(err)
		}
		if c.subscriber, err = capped.NewPeerConnection(webrtc.Configuration{
			BundlePolicy: webrtc.BundlePolicyMaxBundle}); err != nil {
			c.t.Fatal(err)
		}
	}
	ordered, unordered, none := true, false, uint16(0)
	c.channels["_reliable"], _ = c.publisher.CreateDataChannel("_reliable", &webrtc.DataChannelInit{Ordered: &ordered})
	c.channels["_lossy"], _ = c.publisher.CreateDataChannel("_lossy",
		&webrtc.DataChannelInit{Ordered: &unordered, MaxRetransmits: &none})
	c.subscriber.OnTrack(c.count)
	c.subscriber.OnDataChannel(func(channel *webrtc.DataChannel) {
		label := channel.Label()
		channel.OnOpen(func() { c.locked(func() { c.subscriberOpen[label] = true }) })
		channel.OnMessage(func(message webrtc.DataChannelMessage) {
			packet := &livekit.DataPacket{}
			if proto.Unmarshal(message.Data, packet) == nil {
				c.locked(func() { c.data = append(c.data, receivedData{label, packet}) })
			}
		})
	})
	if status, err := c.dial(query, nil); err != nil {
		c.t.Fatalf("%s was not let in (%d): %v", c.identity, status, err)
	}
	go c.read(c.socket)
	first := c.next("join", "leave")
	if join := first.GetJoin(); join != nil {
		c.locked(func() { c.join = join })
		go c.keepAlive()
	}
	return first
}

// allowReplays lets a second copy of a packet through: a test claims the
// loss of packets it had.
func allowReplays(settings *webrtc.SettingEngine) { settings.DisableSRTPReplayProtection(true) }

// joined connects and waits until the subscriber's data channels are open:
// the double drops data for a subscriber whose channels are not, as a
// server does.
func joined(d *testDouble, identity string) *testClient {
	c := newTestClient(d, identity)
	if c.connect(nil).GetJoin() == nil {
		d.t.Fatalf("%s was not let in", identity)
	}
	c.waitFor(identity+"'s data channels", func() bool { return len(c.subscriberOpen) == 2 })
	return c
}

func (c *testClient) locked(run func()) {
	c.mu.Lock()
	defer c.mu.Unlock()
	run()
}

func (c *testClient) sid() string { return c.join.Participant.Sid }

func (c *testClient) count(track *webrtc.TrackRemote, _ *webrtc.RTPReceiver) {
	owner, _, _ := strings.Cut(track.StreamID(), "|")
	key := owner + " " + track.Kind().String()
	for {
		packet, _, err := track.ReadRTP()
		if err != nil {
			return
		}
		c.locked(func() {
			if _, seen := c.firstPayloads[key]; !seen {
				c.firstPayloads[key] = packet.Payload
				c.sequences[key] = map[uint16]int{}
				c.ssrcs[key] = uint32(track.SSRC())
			}
			c.sequences[key][packet.SequenceNumber]++
			c.lastPayloads[key] = packet.Payload
			if track.Kind() == webrtc.RTPCodecTypeAudio || packet.Marker {
				c.frames[key]++
			}
			if track.Kind() == webrtc.RTPCodecTypeVideo {
				c.video[key] = append(c.video[key], receivedVideoOf(packet))
			}
		})
	}
}

func (c *testClient) framesFrom(sid string, kind webrtc.RTPCodecType) int {
	c.mu.Lock()
	defer c.mu.Unlock()
	return c.frames[sid+" "+kind.String()]
}

func (c *testClient) keepAlive() {
	for !c.isClosed() {
		time.Sleep(pingInterval * time.Second)
		_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_PingReq{
			PingReq: &livekit.Ping{Timestamp: time.Now().UnixMilli()}}})
	}
}

func (c *testClient) isClosed() bool {
	c.mu.Lock()
	defer c.mu.Unlock()
	return c.closed
}

// resume opens a new socket for the same session, as a client does when
// its signalling connection is lost; its peer connections stay.
func (c *testClient) resume() {
	c.t.Helper()
	c.writeMu.Lock()
	defer c.writeMu.Unlock()
	query := url.Values{"reconnect": {"1"}, "sid": {c.sid()}, "reconnect_reason": {"1"}}
	if status, err := c.dial(query, nil); err != nil {
		c.t.Fatalf("%s could not resume (%d): %v", c.identity, status, err)
	}
	go c.read(c.socket)
}

func (c *testClient) read(socket *websocket.Conn) {
	for {
		_, frame, err := socket.ReadMessage()
		if err != nil {
			c.locked(func() { c.closed = c.closed || c.socket == socket })
			return
		}
		response := &livekit.SignalResponse{}
		if proto.Unmarshal(frame, response) != nil {
			continue
		}
		switch message := response.Message.(type) {
		case *livekit.SignalResponse_Offer:
			c.answer(message.Offer)
		case *livekit.SignalResponse_Trickle:
			c.addCandidate(message.Trickle)
		}
		c.locked(func() {
			kind := oneofName(response)
			c.messages[kind] = append(c.messages[kind], response)
		})
	}
}

func oneofName(message proto.Message) string {
	reflected := message.ProtoReflect()
	field := reflected.WhichOneof(reflected.Descriptor().Oneofs().ByName(protoreflect.Name("message")))
	if field == nil {
		return "unknown"
	}
	return string(field.Name())
}

func (c *testClient) answer(offer *livekit.SessionDescription) {
	if c.subscriber == nil {
		return
	}
	withholding := false
	c.locked(func() {
		c.subscriberSDP = offer.Sdp
		c.subscriberOffers = append(c.subscriberOffers, offer.Sdp)
		withholding = c.withholding
	})
	if withholding {
		return
	}
	// An offer that comes while the test closes the client fails for that
	// reason only.
	if err := c.subscriber.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer,
		SDP: offer.Sdp}); err != nil {
		if !c.isClosed() {
			c.t.Errorf("%s: the subscriber offer failed: %v", c.identity, err)
		}
		return
	}
	if c.plainOpus {
		c.refuseRED()
	} else if c.prefersRED {
		c.preferRED()
	}
	answer, _ := c.subscriber.CreateAnswer(nil)
	description, err := settledDescription(c.subscriber, answer)
	if err != nil {
		if !c.isClosed() {
			c.t.Errorf("%s: no subscriber answer: %v", c.identity, err)
		}
		return
	}
	_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Answer{Answer: &livekit.SessionDescription{
		Type: "answer", Sdp: description, Id: offer.Id}}})
}

// refuseRED keeps the subscriber's audio answers to Opus, as a client
// that cannot decode RED answers.
func (c *testClient) refuseRED() {
	for _, transceiver := range c.subscriber.GetTransceivers() {
		if transceiver.Kind() != webrtc.RTPCodecTypeAudio {
			continue
		}
		opus := webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
			ClockRate: 48000, Channels: 2, SDPFmtpLine: "minptime=10;useinbandfec=1"}, PayloadType: 111}
		if err := transceiver.SetCodecPreferences([]webrtc.RTPCodecParameters{opus}); err != nil {
			c.t.Errorf("%s: Opus alone was refused: %v", c.identity, err)
		}
	}
}

// preferRED answers audio with RED ahead of Opus, as a browser does.
func (c *testClient) preferRED() {
	opus := webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
		ClockRate: 48000, Channels: 2, SDPFmtpLine: "minptime=10;useinbandfec=1"}, PayloadType: 111}
	red := webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: mimeTypeRED,
		ClockRate: 48000, Channels: 2, SDPFmtpLine: "111/111"}, PayloadType: 63}
	for _, transceiver := range c.subscriber.GetTransceivers() {
		if transceiver.Kind() == webrtc.RTPCodecTypeAudio {
			if err := transceiver.SetCodecPreferences([]webrtc.RTPCodecParameters{red, opus}); err != nil {
				c.t.Errorf("%s: RED ahead of Opus was refused: %v", c.identity, err)
			}
		}
	}
}

func (c *testClient) addCandidate(trickle *livekit.TrickleRequest) {
	var init candidateInit
	if json.Unmarshal([]byte(trickle.CandidateInit), &init) != nil || c.subscriber == nil {
		return
	}
	pc := c.subscriber
	if trickle.Target == livekit.SignalTarget_PUBLISHER {
		pc = c.publisher
	}
	_ = pc.AddICECandidate(webrtc.ICECandidateInit{Candidate: init.Candidate, SDPMid: init.SDPMid,
		SDPMLineIndex: init.SDPMLineIndex})
}

func (c *testClient) send(request *livekit.SignalRequest) error {
	frame, err := proto.Marshal(request)
	if err != nil {
		return err
	}
	return c.sendFrame(websocket.BinaryMessage, frame)
}

func (c *testClient) sendFrame(kind int, frame []byte) error {
	c.writeMu.Lock()
	defer c.writeMu.Unlock()
	return c.socket.WriteMessage(kind, frame)
}

func (c *testClient) waitFor(what string, condition func() bool) {
	c.t.Helper()
	eventually(c.t, what, func() bool {
		c.mu.Lock()
		defer c.mu.Unlock()
		return condition()
	})
}

// next is the first message of one of these kinds not taken yet.
func (c *testClient) next(kinds ...string) *livekit.SignalResponse {
	c.t.Helper()
	var found *livekit.SignalResponse
	c.waitFor(fmt.Sprintf("a %v message", kinds), func() bool {
		for _, kind := range kinds {
			if len(c.messages[kind]) > c.taken[kind] {
				found = c.messages[kind][c.taken[kind]]
				c.taken[kind]++
				return true
			}
		}
		return false
	})
	return found
}

// updates are the participant infos of every update so far.
func (c *testClient) updates() []*livekit.ParticipantInfo {
	var infos []*livekit.ParticipantInfo
	for _, update := range c.messages["update"] {
		infos = append(infos, update.GetUpdate().Participants...)
	}
	return infos
}

// publish sends media as a client does: add_track, track_published, then
// an offer; the track sends synthetic packets until the test ends.
func (c *testClient) publish(kind livekit.TrackType) *localTrack {
	c.t.Helper()
	if kind == livekit.TrackType_VIDEO {
		return c.publishAs(kind, webrtc.MimeTypeVP8)
	}
	return c.publishAs(kind, webrtc.MimeTypeOpus)
}

// publishAs publishes a track in that codec; audio/red wraps each Opus
// packet with the one before as its redundant block.
func (c *testClient) publishAs(kind livekit.TrackType, mime string) *localTrack {
	c.t.Helper()
	source, name := livekit.TrackSource_MICROPHONE, "audio"
	if kind == livekit.TrackType_VIDEO {
		source, name = livekit.TrackSource_CAMERA, "video"
	}
	cid := fmt.Sprintf("%s-%s-%d", c.identity, name, time.Now().UnixNano())
	_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_AddTrack{AddTrack: &livekit.AddTrackRequest{
		Cid: cid, Name: name, Type: kind, Source: source, Width: 640, Height: 360,
		DisableRed: c.publishesWithoutRED}}})
	c.waitFor("track_published for "+cid, func() bool {
		for _, response := range c.messages["track_published"] {
			if response.GetTrackPublished().Cid == cid {
				return true
			}
		}
		return false
	})
	track, err := webrtc.NewTrackLocalStaticRTP(webrtc.RTPCodecCapability{MimeType: mime}, cid, cid)
	if err != nil {
		c.t.Fatal(err)
	}
	transceiver, err := c.publisher.AddTransceiverFromTrack(track,
		webrtc.RTPTransceiverInit{Direction: webrtc.RTPTransceiverDirectionSendonly})
	if err != nil {
		c.t.Fatal(err)
	}
	local := &localTrack{track: track, sender: transceiver.Sender(), transceiver: transceiver, kind: kind,
		red: mime == mimeTypeRED, stop: make(chan struct{}), keyframeRequests: make(chan struct{}, 64),
		keyframeEvery: 15}
	c.negotiatePublisher()
	go local.feedback()
	go local.run()
	c.t.Cleanup(local.close)
	return local
}

func (c *testClient) negotiatePublisher() { c.negotiatePublisherWith(nil) }

func (c *testClient) negotiatePublisherWith(options *webrtc.OfferOptions) {
	c.t.Helper()
	offer, err := c.publisher.CreateOffer(options)
	if err != nil {
		c.t.Fatal(err)
	}
	description, err := settledDescription(c.publisher, offer)
	if err != nil {
		c.t.Fatal(err)
	}
	c.mu.Lock()
	c.offerID++
	id := c.offerID
	c.mu.Unlock()
	_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Offer{Offer: &livekit.SessionDescription{
		Type: "offer", Sdp: description, Id: id}}})
	var answer string
	c.waitFor(fmt.Sprintf("answer #%d", id), func() bool {
		for _, response := range c.messages["answer"] {
			if response.GetAnswer().Id == id {
				answer = response.GetAnswer().Sdp
				return true
			}
		}
		return false
	})
	if err := c.publisher.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer,
		SDP: answer}); err != nil {
		c.t.Fatal(err)
	}
}

// publishData sends a data packet on the publisher's channel of that label.
func (c *testClient) publishData(label string, packet *livekit.DataPacket) {
	c.t.Helper()
	if c.publisher.RemoteDescription() == nil {
		c.negotiatePublisher()
	}
	channel := c.channels[label]
	eventually(c.t, label+" open", func() bool { return channel.ReadyState() == webrtc.DataChannelStateOpen })
	raw, _ := proto.Marshal(packet)
	if err := channel.Send(raw); err != nil {
		c.t.Fatal(err)
	}
}

func userPacket(payload string, topic *string, destinations ...string) *livekit.DataPacket {
	return &livekit.DataPacket{DestinationIdentities: destinations, Value: &livekit.DataPacket_User{
		User: &livekit.UserPacket{Payload: []byte(payload), Topic: topic, DestinationIdentities: destinations}}}
}

func (c *testClient) close() {
	c.locked(func() { c.closed = true })
	if c.socket != nil {
		_ = c.socket.Close()
	}
	for _, pc := range []*webrtc.PeerConnection{c.publisher, c.subscriber} {
		if pc != nil {
			_ = pc.Close()
		}
	}
}

// localTrack is a published track sending synthetic packets: audio every
// 20 ms with a level, video as 15 frames a second of two packets each,
// every 15th frame a VP8 key frame of 640×360. Nothing is decoded on the
// way, so payloads need only look right to the receiver's parser.
type localTrack struct {
	track            *webrtc.TrackLocalStaticRTP
	sender           *webrtc.RTPSender
	transceiver      *webrtc.RTPTransceiver
	kind             livekit.TrackType
	red              bool
	stop             chan struct{}
	once             sync.Once
	keyframeRequests chan struct{}

	mu            sync.Mutex
	level         byte // -dBov the audio packets carry
	keyframeEvery int  // video frames from one key frame to the next; 0: the first frame alone
	heldUntil     time.Time
}

// holdFor sends nothing for a while, as a sender held up on a busy computer
// does; its media's clock runs on meanwhile.
func (l *localTrack) holdFor(wait time.Duration) {
	l.mu.Lock()
	defer l.mu.Unlock()
	l.heldUntil = time.Now().Add(wait)
}

func (l *localTrack) isHeld() bool {
	l.mu.Lock()
	defer l.mu.Unlock()
	return time.Now().Before(l.heldUntil)
}

func (l *localTrack) run() {
	interval := time.Second / 15
	if l.kind == livekit.TrackType_AUDIO {
		interval = 20 * time.Millisecond
	}
	ticker := time.NewTicker(interval)
	defer ticker.Stop()
	sequence := uint16(1000)
	timestamp := uint32(0)
	levelID := uint8(0)
	for _, extension := range l.sender.GetParameters().HeaderExtensions {
		if extension.URI == audioLevelURI {
			levelID = uint8(extension.ID)
		}
	}
	for frame := 0; ; frame++ {
		select {
		case <-l.stop:
			return
		case <-ticker.C:
		}
		if l.isHeld() {
			timestamp += uint32(interval.Seconds() * float64(l.clockRate()))
			continue
		}
		for _, packet := range l.packets(frame, &sequence, timestamp, levelID) {
			_ = l.track.WriteRTP(packet)
		}
		timestamp += uint32(interval.Seconds() * float64(l.clockRate()))
	}
}

func (l *localTrack) clockRate() int {
	if l.kind == livekit.TrackType_AUDIO {
		return 48000
	}
	return 90000
}

func (l *localTrack) packets(frame int, sequence *uint16, timestamp uint32, levelID uint8) []*rtp.Packet {
	next := func(payload []byte, marker bool) *rtp.Packet {
		*sequence++
		return &rtp.Packet{Header: rtp.Header{Version: 2, SequenceNumber: *sequence, Timestamp: timestamp,
			Marker: marker}, Payload: payload}
	}
	if l.kind == livekit.TrackType_AUDIO {
		packet := next(opusPayload, false)
		if l.red {
			packet.Payload = redPacket(opusPayload, opusPayload)
		}
		l.mu.Lock()
		level := l.level
		l.mu.Unlock()
		if levelID != 0 {
			_ = packet.Header.SetExtension(levelID, []byte{level})
		}
		return []*rtp.Packet{packet}
	}
	first := []byte{0x10, 0x01, 0x00, 0x00} // start of a VP8 partition, an inter frame
	l.mu.Lock()
	every := l.keyframeEvery
	l.mu.Unlock()
	if frame == 0 || (every > 0 && frame%every == 0) {
		first = vp8KeyFrame(640, 360)
	}
	return []*rtp.Packet{next(first, false), next([]byte{0x00, 0xaa, 0xbb, 0xcc}, true)}
}

// opusPayload is what a test's Opus packet carries: one 20 ms frame of
// silence as an encoder writes it.
var opusPayload = []byte{0xfc, 0xff, 0xfe}

// redPacket is a RED payload (RFC 2198) carrying primary, after one
// redundant block of Opus sent 20 ms before.
func redPacket(redundant, primary []byte) []byte {
	const opus = 111
	offset := 960 // in samples at 48 kHz, 14 bits
	payload := []byte{0x80 | opus, byte(offset >> 6), byte(offset&0x3f)<<2 | byte(len(redundant)>>8),
		byte(len(redundant)), opus}
	return append(append(payload, redundant...), primary...)
}

// vp8KeyFrame is the start of a VP8 key frame of that size, behind a
// payload descriptor that opens a partition.
func vp8KeyFrame(width, height int) []byte {
	return []byte{0x10, 0x00, 0x00, 0x00, 0x9d, 0x01, 0x2a,
		byte(width), byte(width >> 8), byte(height), byte(height >> 8)}
}

// frameSize reads the size of a VP8 key frame's payload, as vp8KeyFrame
// writes it and as an encoder does.
func frameSize(payload []byte) (int, int, bool) {
	if len(payload) < 11 || payload[0]&0x10 == 0 || payload[1]&0x01 != 0 ||
		payload[4] != 0x9d || payload[5] != 0x01 || payload[6] != 0x2a {
		return 0, 0, false
	}
	return int(payload[7]) | int(payload[8]&0x3f)<<8, int(payload[9]) | int(payload[10]&0x3f)<<8, true
}

// setKeyframeEvery makes the video send a key frame every that many frames
// from now on; 0 sends none more, as a browser's encoder sends none unasked.
func (l *localTrack) setKeyframeEvery(frames int) {
	l.mu.Lock()
	l.keyframeEvery = frames
	l.mu.Unlock()
}

func (l *localTrack) setLevel(level byte) {
	l.mu.Lock()
	l.level = level
	l.mu.Unlock()
}

// feedback reads what the double sends the publisher back: key-frame
// requests are counted for the test.
func (l *localTrack) feedback() {
	for {
		packets, _, err := l.sender.ReadRTCP()
		if err != nil {
			return
		}
		for _, packet := range packets {
			if isKeyframeRequest(packet) {
				select {
				case l.keyframeRequests <- struct{}{}:
				default:
				}
			}
		}
	}
}

func (l *localTrack) close() { l.once.Do(func() { close(l.stop) }) }
