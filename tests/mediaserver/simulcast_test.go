package main

import (
	"encoding/binary"
	"fmt"
	"sort"
	"sync"
	"testing"
	"time"

	"github.com/pion/interceptor"
	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// Simulcast as LiveKit's clients publish it: three RID layers of one video,
// of which each subscriber is sent the one its view and its downlink suit,
// as one continuous stream.

// simulcastLayer is one layer a test publisher sends, 15 frames a second of
// bytesPerFrame each (none: it sends padding alone), each followed by
// paddingPerFrame packets of padding alone, as a browser probes its uplink.
type simulcastLayer struct {
	rid             string
	quality         livekit.VideoQuality
	width, height   int
	bytesPerFrame   int
	paddingPerFrame int
}

// Small packets keep even the lowest layer at several packets per
// transport-wide report behind a narrow path: pion's reports (the test
// client's) leave out an interval that received one packet alone.
const simulcastPacketBytes = 400

// About 150 kbit/s, 400 kbit/s and 1 Mbit/s.
var threeLayers = []simulcastLayer{
	{"q", livekit.VideoQuality_LOW, 320, 180, 1250, 0},
	{"h", livekit.VideoQuality_MEDIUM, 640, 360, 3300, 0},
	{"f", livekit.VideoQuality_HIGH, 1280, 720, 8300, 0},
}

// simulcastTrack is a published video of several layers, each with its own
// timestamps and picture ids, as a browser's encoders number them.
type simulcastTrack struct {
	layers    []simulcastLayer
	tracks    []*webrtc.TrackLocalStaticRTP
	sender    *webrtc.RTPSender
	mid       string
	midID     uint8
	ridID     uint8
	stop      chan struct{}
	once      sync.Once
	mu        sync.Mutex
	wantsKey  map[string]bool
	keyAsked  map[string]int
	sequences []uint16
	stamps    []uint32
	pictures  []uint16
}

// publishSimulcast publishes a camera in these layers, as LiveKit's SDKs
// do: add_track listing the layers, then an offer with one RID per layer.
func (c *testClient) publishSimulcast(layers []simulcastLayer) *simulcastTrack {
	c.t.Helper()
	listed := []*livekit.VideoLayer{}
	for _, layer := range layers {
		listed = append(listed, &livekit.VideoLayer{Quality: layer.quality, Width: uint32(layer.width),
			Height: uint32(layer.height), Bitrate: uint32(layer.bytesPerFrame * 8 * 15)})
	}
	return c.publishSimulcastListed(layers, listed)
}

// publishSimulcastListed publishes a camera in these layers, listing them in
// its add_track request as given, whatever size its key frames say.
func (c *testClient) publishSimulcastListed(layers []simulcastLayer, listed []*livekit.VideoLayer) *simulcastTrack {
	c.t.Helper()
	cid := fmt.Sprintf("%s-simulcast-%d", c.identity, time.Now().UnixNano())
	best := listed[len(listed)-1]
	_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_AddTrack{AddTrack: &livekit.AddTrackRequest{
		Cid: cid, Name: "camera", Type: livekit.TrackType_VIDEO, Source: livekit.TrackSource_CAMERA,
		Width: best.Width, Height: best.Height, Layers: listed}}})
	c.waitFor("track_published for "+cid, func() bool {
		for _, response := range c.messages["track_published"] {
			if response.GetTrackPublished().Cid == cid {
				return true
			}
		}
		return false
	})
	s := &simulcastTrack{layers: layers, stop: make(chan struct{}), wantsKey: map[string]bool{},
		keyAsked: map[string]int{}}
	for i, layer := range layers {
		track, err := webrtc.NewTrackLocalStaticRTP(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8}, cid, cid,
			webrtc.WithRTPStreamID(layer.rid))
		if err != nil {
			c.t.Fatal(err)
		}
		s.tracks = append(s.tracks, track)
		// Each encoder numbers its packets, times and pictures from its own start.
		s.sequences = append(s.sequences, uint16(1000*i+7))
		s.stamps = append(s.stamps, uint32(123456789*(i+1)))
		s.pictures = append(s.pictures, uint16(5000*i+3))
	}
	transceiver, err := c.publisher.AddTransceiverFromTrack(s.tracks[0],
		webrtc.RTPTransceiverInit{Direction: webrtc.RTPTransceiverDirectionSendonly})
	if err != nil {
		c.t.Fatal(err)
	}
	s.sender = transceiver.Sender()
	for _, track := range s.tracks[1:] {
		if err := s.sender.AddEncoding(track); err != nil {
			c.t.Fatal(err)
		}
	}
	c.negotiatePublisher()
	s.mid = transceiver.Mid()
	for _, extension := range s.sender.GetParameters().HeaderExtensions {
		switch extension.URI {
		case midURI:
			s.midID = uint8(extension.ID)
		case ridURI:
			s.ridID = uint8(extension.ID)
		}
	}
	if s.midID == 0 || s.ridID == 0 {
		c.t.Fatalf("the mid and RID extensions were not negotiated: %v", s.sender.GetParameters().HeaderExtensions)
	}
	for _, layer := range layers {
		go s.feedback(layer.rid)
	}
	go s.run()
	c.t.Cleanup(s.close)
	return s
}

func (s *simulcastTrack) close() { s.once.Do(func() { close(s.stop) }) }

// feedback notes the key frames the double asks of a layer.
func (s *simulcastTrack) feedback(rid string) {
	for {
		packets, _, err := s.sender.ReadSimulcastRTCP(rid)
		if err != nil {
			return
		}
		for _, packet := range packets {
			if isKeyframeRequest(packet) {
				s.mu.Lock()
				s.wantsKey[rid] = true
				s.keyAsked[rid]++
				s.mu.Unlock()
			}
		}
	}
}

func (s *simulcastTrack) keyframesAsked(rid string) int {
	s.mu.Lock()
	defer s.mu.Unlock()
	return s.keyAsked[rid]
}

func (s *simulcastTrack) run() {
	ticker := time.NewTicker(time.Second / 15)
	defer ticker.Stop()
	for frame := 0; ; frame++ {
		select {
		case <-s.stop:
			return
		case <-ticker.C:
		}
		for i := range s.layers {
			for _, packet := range s.frame(i, frame) {
				_ = s.tracks[i].WriteRTP(packet)
			}
		}
	}
}

// frame is one frame of a layer as packets: a key frame every 15th frame
// and when asked, each packet with its mid and RID, and a payload
// descriptor with a 15-bit picture id and TL0PICIDX, as browsers send.
func (s *simulcastTrack) frame(index, frame int) []*rtp.Packet {
	layer := s.layers[index]
	s.mu.Lock()
	key := frame%15 == 0 || s.wantsKey[layer.rid]
	s.wantsKey[layer.rid] = false
	s.pictures[index]++
	picture := s.pictures[index] & 0x7fff
	s.stamps[index] += 90000 / 15
	stamp := s.stamps[index]
	s.mu.Unlock()
	var packets []*rtp.Packet
	for sent := 0; sent < layer.bytesPerFrame; {
		descriptor := []byte{0x80, 0xe0, 0x80 | byte(picture>>8), byte(picture), byte(frame), 0x00}
		body := []byte{}
		if sent == 0 {
			descriptor[0] |= 0x10 // the frame starts here
			body = []byte{0x01, 0x00, 0x00}
			if key {
				body = []byte{0x00, 0x00, 0x00, 0x9d, 0x01, 0x2a, 0, 0, 0, 0}
				binary.LittleEndian.PutUint16(body[6:], uint16(layer.width))
				binary.LittleEndian.PutUint16(body[8:], uint16(layer.height))
			}
		}
		size := min(layer.bytesPerFrame-sent, simulcastPacketBytes)
		payload := append(append(descriptor, body...), make([]byte, size)...)
		s.mu.Lock()
		s.sequences[index]++
		sequence := s.sequences[index]
		s.mu.Unlock()
		packet := &rtp.Packet{Header: rtp.Header{Version: 2, SequenceNumber: sequence, Timestamp: stamp}, Payload: payload}
		_ = packet.Header.SetExtension(s.midID, []byte(s.mid))
		_ = packet.Header.SetExtension(s.ridID, []byte(layer.rid))
		packets = append(packets, packet)
		sent += size
	}
	if len(packets) > 0 {
		packets[len(packets)-1].Marker = true
	}
	for i := 0; i < layer.paddingPerFrame; i++ {
		s.mu.Lock()
		s.sequences[index]++
		sequence := s.sequences[index]
		s.mu.Unlock()
		// Written as a header and a payload, the padding is the payload,
		// ending in its own length.
		padding := make([]byte, 255)
		padding[len(padding)-1] = byte(len(padding))
		packet := &rtp.Packet{Header: rtp.Header{Version: 2, Padding: true, SequenceNumber: sequence, Timestamp: stamp},
			Payload: padding}
		_ = packet.Header.SetExtension(s.midID, []byte(s.mid))
		_ = packet.Header.SetExtension(s.ridID, []byte(layer.rid))
		packets = append(packets, packet)
	}
	return packets
}

// receivedVideo is what a receiver makes of one video packet.
type receivedVideo struct {
	sequence      uint16
	timestamp     uint32
	picture       uint16
	hasPicture    bool
	startsFrame   bool
	width, height uint32 // of a key frame's first packet
	paddingOnly   bool
}

func receivedVideoOf(packet *rtp.Packet) receivedVideo {
	received := receivedVideo{sequence: packet.SequenceNumber, timestamp: packet.Timestamp,
		paddingOnly: len(packet.Payload) == 0}
	if descriptor, ok := parseVP8Descriptor(packet.Payload); ok {
		received.picture, received.hasPicture = descriptor.picture(packet.Payload)
		received.startsFrame = descriptor.startsFrame
	}
	received.width, received.height, _ = keyframeSize(packet.Payload)
	return received
}

// keyframeSizes are the sizes of the key frames received in a stream, in
// order, each once however often it came again.
func keyframeSizes(packets []receivedVideo) []string {
	sizes := []string{}
	for _, packet := range packets {
		size := fmt.Sprintf("%d×%d", packet.width, packet.height)
		if packet.width > 0 && (len(sizes) == 0 || sizes[len(sizes)-1] != size) {
			sizes = append(sizes, size)
		}
	}
	return sizes
}

// continuity says what, if anything, breaks the stream a receiver saw: a
// gap in its sequence numbers, a timestamp running back, a picture id that
// does not follow the picture before.
func continuity(packets []receivedVideo) string {
	bySequence := map[uint16]receivedVideo{}
	for _, packet := range packets {
		bySequence[packet.sequence] = packet
	}
	first := packets[0].sequence
	ordered := make([]receivedVideo, 0, len(bySequence))
	for _, packet := range bySequence {
		ordered = append(ordered, packet)
	}
	sort.Slice(ordered, func(i, j int) bool {
		return int16(ordered[i].sequence-first) < int16(ordered[j].sequence-first)
	})
	for i := 1; i < len(ordered); i++ {
		before, packet := ordered[i-1], ordered[i]
		switch {
		case packet.sequence != before.sequence+1:
			return fmt.Sprintf("sequence number %d follows %d", packet.sequence, before.sequence)
		case int32(packet.timestamp-before.timestamp) < 0:
			return fmt.Sprintf("timestamp %d follows %d", packet.timestamp, before.timestamp)
		case packet.startsFrame && before.hasPicture && packet.picture != (before.picture+1)&0x7fff:
			return fmt.Sprintf("picture %d follows %d", packet.picture, before.picture)
		}
	}
	return ""
}

// layerSent is the quality the double's state says a subscriber is sent of
// a track, "" for none.
func (d *testDouble) layerSent(identity, track string) string {
	layers, _ := d.participant(identity)["layers"].(map[string]any)
	state, _ := layers[track].(map[string]any)
	sending, _ := state["sending"].(string)
	return sending
}

func (c *testClient) settleOn(d *testDouble, track, quality string) {
	c.t.Helper()
	eventuallyExplained(c.t, "the "+quality+" layer", func() bool { return d.layerSent(c.identity, track) == quality },
		func() string { return fmt.Sprintf(": %v", d.participant(c.identity)["layers"]) })
}

func (c *testClient) setTrack(track string, settings *livekit.UpdateTrackSettings) {
	settings.TrackSids = []string{track}
	_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{TrackSetting: settings}})
}

// A view asks for the size it shows and is sent the layer that covers it:
// the best by default, the lowest for a small view, the middle one for a
// middle one; each switch happens on a key frame of the new layer and the
// receiver sees one stream whose numbers run on without a break.
func TestASimulcastVideoIsSentTheLayerTheViewNeeds(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	camera := alice.publishSimulcast(threeLayers)
	track := d.trackSid("alice", "CAMERA")
	key := alice.sid() + " video"
	bob.settleOn(d, track, "HIGH")
	steps := []struct {
		width, height uint32
		quality       string
	}{{320, 180, "LOW"}, {640, 360, "MEDIUM"}, {300, 170, "LOW"}, {1280, 720, "HIGH"}}
	for _, step := range steps {
		bob.setTrack(track, &livekit.UpdateTrackSettings{Width: step.width, Height: step.height})
		bob.settleOn(d, track, step.quality)
		frames := bob.framesFrom(alice.sid(), video)
		bob.waitFor("frames of the new layer", func() bool { return bob.frames[key] >= frames+20 })
	}
	bob.locked(func() {
		// Before the best layer flows, bob may start on another.
		sizes := keyframeSizes(bob.video[key])
		for len(sizes) > 0 && sizes[0] != "1280×720" {
			sizes = sizes[1:]
		}
		if fmt.Sprint(sizes) != "[1280×720 320×180 640×360 320×180 1280×720]" {
			t.Errorf("bob saw key frames of %v", keyframeSizes(bob.video[key]))
		}
		if broken := continuity(bob.video[key]); broken != "" {
			t.Errorf("the stream broke at a switch: %s", broken)
		}
	})
	if camera.keyframesAsked("h") == 0 {
		t.Error("the middle layer's key frame was never asked for")
	}
	settings, _ := d.participant("bob")["track_settings"].(map[string]any)[track].(map[string]any)
	if settings["width"] != 1280.0 {
		t.Errorf("the double holds the settings %v", settings)
	}

	bob.setTrack(track, &livekit.UpdateTrackSettings{Disabled: true})
	bob.settleOn(d, track, "")
}

// A sender short of bits sends its layers smaller than it listed them for a
// while. A view is still served by the layer whose listed size covers it, as
// LiveKit's server chooses, and the publisher hears that no better layer is
// wanted: chosen by the key frames' sizes, a small view was moved to the best
// layer whenever its sender shrank its layers, and kept it encoded.
func TestAViewIsServedByTheLayerWhoseListedSizeCoversIt(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	listed := []*livekit.VideoLayer{{Quality: livekit.VideoQuality_LOW, Width: 160, Height: 90, Bitrate: 50_000},
		{Quality: livekit.VideoQuality_MEDIUM, Width: 320, Height: 180, Bitrate: 150_000},
		{Quality: livekit.VideoQuality_HIGH, Width: 640, Height: 360, Bitrate: 400_000}}
	halved := []simulcastLayer{{"q", livekit.VideoQuality_LOW, 80, 45, 400, 0},
		{"h", livekit.VideoQuality_MEDIUM, 160, 90, 1250, 0}, {"f", livekit.VideoQuality_HIGH, 320, 180, 3300, 0}}
	alice.publishSimulcastListed(halved, listed)
	track := d.trackSid("alice", "CAMERA")
	bob.settleOn(d, track, "HIGH")
	steps := []struct {
		width, height uint32
		quality       string
		enabled       string // the layers the publisher hears anyone takes
	}{{140, 140, "MEDIUM", "LM"}, {90, 90, "LOW", "L"}, {470, 470, "HIGH", "LMH"}, {140, 140, "MEDIUM", "LM"}}
	for _, step := range steps {
		bob.setTrack(track, &livekit.UpdateTrackSettings{Width: step.width, Height: step.height})
		bob.settleOn(d, track, step.quality)
		alice.waitFor("layers "+step.enabled, func() bool { return alice.enabledLayers() == step.enabled })
	}
}

// A browser with uplink to spare probes it with packets of padding alone,
// most of what its top layer sends, or all of it: padding is not the layer's
// video, so a layer of padding alone is neither measured nor chosen (its
// receiver would wait for its key frame for ever), and padding is not sent
// on, while the stream a subscriber is sent keeps its numbers without a gap
// where padding was left out. A video of three layers is simulcast.
func TestPaddingIsNeitherAVideoNorSentOn(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	alice.publishSimulcast([]simulcastLayer{
		{"q", livekit.VideoQuality_LOW, 320, 180, 1250, 0},
		{"h", livekit.VideoQuality_MEDIUM, 640, 360, 3300, 3},
		{"f", livekit.VideoQuality_HIGH, 1280, 720, 0, 12},
	})
	track := d.trackSid("alice", "CAMERA")
	key := alice.sid() + " video"
	bob.settleOn(d, track, "MEDIUM")
	frames := bob.framesFrom(alice.sid(), video)
	bob.waitFor("frames of the middle layer", func() bool { return bob.frames[key] >= frames+30 })

	rates := d.participant("alice")["layer_bitrates"].(map[string]any)[track].(map[string]any)
	if _, measured := rates["HIGH"]; measured || rates["MEDIUM"] == nil {
		t.Errorf("the layers measured are %v", rates)
	}
	// Each layer's timestamps step by a frame between frames (6,000 at 15
	// frames a second) and not at all within one.
	steps := d.participant("alice")["timestamp_steps"].(map[string]any)[track].(map[string]any)
	if len(steps) != 2 || steps["0"] == nil || steps["6000"] == nil {
		t.Errorf("the timestamps of the layers stepped by %v", steps)
	}
	bob.locked(func() {
		padding := 0
		for _, packet := range bob.video[key] {
			if packet.paddingOnly {
				padding++
			}
		}
		if padding > 0 {
			t.Errorf("bob was sent %d packets of padding alone", padding)
		}
		if broken := continuity(bob.video[key]); broken != "" {
			t.Errorf("the stream broke where padding was left out: %s", broken)
		}
	})
	published, _ := d.participant("alice")["tracks"].([]any)[0].(map[string]any)
	if published["simulcast"] != true {
		t.Errorf("the track is published as %v", published)
	}
}

// A publisher hears which of its layers anyone receives: every layer up to
// the best any subscriber takes, so that its encoder sends no more.
func TestAPublisherHearsWhichLayersAnyoneTakes(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	alice.publishSimulcast(threeLayers)
	track := d.trackSid("alice", "CAMERA")
	steps := []struct {
		settings *livekit.UpdateTrackSettings
		enabled  string
	}{
		{&livekit.UpdateTrackSettings{Width: 1280, Height: 720}, "LMH"},
		{&livekit.UpdateTrackSettings{Width: 320, Height: 180}, "L"},
		{&livekit.UpdateTrackSettings{Width: 640, Height: 360}, "LM"},
		{&livekit.UpdateTrackSettings{Disabled: true}, ""},
	}
	for _, step := range steps {
		bob.setTrack(track, step.settings)
		alice.waitFor("layers "+step.enabled, func() bool { return alice.enabledLayers() == step.enabled })
	}
}

// enabledLayers are the first letters of the qualities the publisher last
// heard anyone takes of its video, lowest first.
func (c *testClient) enabledLayers() string {
	notices := c.qualityNotices()
	if len(notices) == 0 {
		return ""
	}
	on := ""
	for _, quality := range notices[len(notices)-1].SubscribedCodecs[0].Qualities {
		if quality.Enabled {
			on += quality.Quality.String()[:1]
		}
	}
	return on
}

// receiveCap drops what arrives beyond a rate, before the connection's own
// interceptors see it: a subscriber behind a narrow path, whose
// transport-wide feedback then reports the loss.
type receiveCap struct {
	bitsPerSecond float64
	mu            sync.Mutex
	tokens        float64
	last          time.Time
}

func (r *receiveCap) NewInterceptor(string) (interceptor.Interceptor, error) {
	return &capInterceptor{cap: r}, nil
}

func (r *receiveCap) admits(size int) bool {
	r.mu.Lock()
	defer r.mu.Unlock()
	now := time.Now()
	if !r.last.IsZero() {
		r.tokens += now.Sub(r.last).Seconds() * r.bitsPerSecond
	}
	r.last = now
	if burst := r.bitsPerSecond / 10; r.tokens > burst {
		r.tokens = burst
	}
	if r.tokens < float64(size*8) {
		return false
	}
	r.tokens -= float64(size * 8)
	return true
}

type capInterceptor struct {
	interceptor.NoOp
	cap *receiveCap
}

func (i *capInterceptor) BindRemoteStream(_ *interceptor.StreamInfo, reader interceptor.RTPReader) interceptor.RTPReader {
	return interceptor.RTPReaderFunc(func(b []byte, a interceptor.Attributes) (int, interceptor.Attributes, error) {
		for {
			n, attributes, err := reader.Read(b, a)
			if err != nil || i.cap.admits(n) {
				return n, attributes, err
			}
		}
	})
}

// joinedBehind joins a subscriber whose downlink carries that many bits a
// second.
func joinedBehind(d *testDouble, identity string, bitsPerSecond float64) *testClient {
	c := newTestClient(d, identity)
	c.receiveCap = &receiveCap{bitsPerSecond: bitsPerSecond}
	if c.connect(nil).GetJoin() == nil {
		d.t.Fatalf("%s was not let in", identity)
	}
	c.waitFor(identity+"'s data channels", func() bool { return len(c.subscriberOpen) == 2 })
	return c
}

// A subscriber whose downlink carries less than the layer its view asks for
// is sent a lower layer that fits, as its transport-wide feedback shows;
// with too little for even the lowest, the video is paused and the
// subscriber told so.
func TestASubscribersDownlinkBoundsTheLayerItIsSent(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	alice.publishSimulcast(threeLayers)
	track := d.trackSid("alice", "CAMERA")
	cases := []struct {
		name          string
		bitsPerSecond float64
		quality       string
	}{{"a 300 kbit/s downlink", 300_000, "LOW"}, {"a 700 kbit/s downlink", 700_000, "MEDIUM"}}
	for index, entry := range cases {
		identity := fmt.Sprintf("viewer%d", index)
		viewer := joinedBehind(d, identity, entry.bitsPerSecond)
		viewer.settleOn(d, track, entry.quality)
		frames := viewer.framesFrom(alice.sid(), video)
		viewer.waitFor("frames of the layer that fits "+entry.name, func() bool {
			return viewer.frames[alice.sid()+" video"] >= frames+30
		})
		viewer.close()
	}
	{
		viewer := joinedBehind(d, "starved", 60_000)
		viewer.waitFor("the video paused", func() bool {
			for _, response := range viewer.messages["stream_state_update"] {
				for _, state := range response.GetStreamStateUpdate().StreamStates {
					if state.TrackSid == track && state.State == livekit.StreamState_PAUSED &&
						state.ParticipantSid == alice.sid() {
						return true
					}
				}
			}
			return false
		})
		if sending := d.layerSent("starved", track); sending != "" {
			t.Errorf("still sent the %s layer", sending)
		}
	}
}
