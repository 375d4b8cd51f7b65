package main

import (
	"bytes"
	"crypto/rand"
	"encoding/json"
	"fmt"
	"math/big"
	"strings"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/rtp/codecs"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

const (
	// A guest answers one person at most this often, and never another
	// guest, so that two guests or a flooding client cannot keep it talking.
	guestAnswerInterval = 2 * time.Second
	guestAnswerDelay    = 500 * time.Millisecond
	maxAnsweredText     = 200
	guestPacketSize     = 1200
	// The guest's voice level in -dBov while it speaks and while it pauses,
	// as its audio-level extension says.
	voicedLevel = 30
	silentLevel = 127
)

// guestScript is what a guest does, as /guest or --guest asks.
type guestScript struct {
	identity string
	name     string
	camera   bool
	// simulcast sends the camera in three layers, as LiveKit's clients do.
	simulcast bool
	audio     string // "speech", "tone" or anything else for none
	hand      bool
	chat      bool
}

// guest is a scripted participant living inside the double, so that
// someone trying Plendix alone meets somebody in the call: a name, a moving
// test pattern, a voice, a raised hand, and chat that answers.
type guest struct {
	server      *server
	participant *participant
	script      guestScript
	stopped     chan struct{}
	lastAnswer  map[string]time.Time
	sequence    uint32
}

func seatGuest(s *server, r *room, script guestScript) (*guest, error) {
	if r.find(script.identity) != nil {
		return nil, bad("%q is already in %q", script.identity, r.name)
	}
	p := newParticipant(s, r, script.identity, script.name, "{}")
	g := &guest{server: s, participant: p, script: script, stopped: make(chan struct{}),
		lastAnswer: map[string]time.Time{}}
	p.guest = g
	if script.audio == "speech" || script.audio == "tone" {
		clip, err := guestClip(s.guestMedia, script.audio+".ogg")
		if err != nil {
			return nil, err
		}
		info := &livekit.TrackInfo{Sid: s.newSid("TR_A"), Type: livekit.TrackType_AUDIO, Name: "microphone",
			Source: livekit.TrackSource_MICROPHONE, MimeType: "audio/opus"}
		media := newPublishedTrack(p.sid, info, webrtc.RTPCodecTypeAudio, webrtc.MimeTypeOpus)
		media.extensions[1] = audioLevelURI
		media.onPacket = r.speakerDetector(p, 1)
		p.addTrack(info, media)
		go g.speak(media, clip)
	}
	if script.camera {
		layers := []guestLayer{{rid: "", file: "camera.ogg"}}
		info := &livekit.TrackInfo{Sid: s.newSid("TR_V"), Type: livekit.TrackType_VIDEO, Name: "camera",
			Source: livekit.TrackSource_CAMERA, MimeType: "video/VP8", Width: guestVideoWidth, Height: guestVideoHeight}
		if script.simulcast {
			layers = append([]guestLayer{}, guestSimulcast...)
			for _, layer := range layers {
				info.Layers = append(info.Layers, &livekit.VideoLayer{Quality: layer.quality, Width: layer.width,
					Height: layer.height, Bitrate: layer.bitrate})
			}
			best := layers[len(layers)-1]
			info.Width, info.Height, info.Simulcast = best.width, best.height, true
		}
		media := newPublishedTrack(p.sid, info, webrtc.RTPCodecTypeVideo, webrtc.MimeTypeVP8)
		for i := range layers {
			clip, err := guestClip(s.guestMedia, layers[i].file)
			if err != nil {
				return nil, err
			}
			layers[i].clip = clip
		}
		p.addTrack(info, media)
		go g.show(media, layers)
	}
	r.participants = append(r.participants, p)
	r.announce(p)
	for _, other := range r.others(p) {
		if other.autoSubscribe && other.canSubscribe {
			for _, trackSid := range p.trackOrder {
				other.subscribe(p, trackSid)
			}
		}
		g.greet(other)
	}
	logf("guest %q (%s) is in %q", script.identity, script.name, r.name)
	return g, nil
}

// speak sends the voice clip in a loop, 20 ms a packet, each with the level
// the clip was prepared with: the speech clip is voiced for the first part
// of its phrase, the tone always.
func (g *guest) speak(media *publishedTrack, clip [][]byte) {
	packetizer := rtp.NewPacketizer(guestPacketSize, 0, randomSSRC(), &codecs.OpusPayloader{},
		rtp.NewRandomSequencer(), 48000)
	layer := media.layerFor("", nil)
	voicedPackets := int(speechVoicedSeconds * 48000 / opusFrameSamples)
	g.pace(time.Second*opusFrameSamples/48000, func(index int) {
		level := byte(voicedLevel)
		if g.script.audio != "tone" && index%len(clip) >= voicedPackets {
			level = silentLevel
		}
		for _, packet := range packetizer.Packetize(clip[index%len(clip)], opusFrameSamples) {
			_ = packet.Header.SetExtension(1, []byte{level})
			media.forward(packet, layer)
		}
	})
}

// guestLayer is one layer of a guest's camera and the file it comes from.
type guestLayer struct {
	rid           string
	quality       livekit.VideoQuality
	width, height uint32
	bitrate       uint32
	file          string
	clip          [][]byte
}

// The layers of a simulcast guest's camera, as the build prepares them.
var guestSimulcast = []guestLayer{
	{"q", livekit.VideoQuality_LOW, 320, 180, 150_000, "camera-q.ogg", nil},
	{"h", livekit.VideoQuality_MEDIUM, 640, 360, 450_000, "camera-h.ogg", nil},
	{"f", livekit.VideoQuality_HIGH, 1280, 720, 1_200_000, "camera-f.ogg", nil},
}

// show sends the camera's clips in a loop, each layer a stream of its own
// with its own numbers; they hold a key frame every second, on the same
// frames, so a subscriber that starts, resumes or changes layer waits at
// most that long.
func (g *guest) show(media *publishedTrack, layers []guestLayer) {
	packetizers := make([]rtp.Packetizer, len(layers))
	sources := make([]*trackLayer, len(layers))
	for i, layer := range layers {
		packetizers[i] = rtp.NewPacketizer(guestPacketSize, 0, randomSSRC(), &codecs.VP8Payloader{},
			rtp.NewRandomSequencer(), 90000)
		sources[i] = media.layerFor(layer.rid, nil)
	}
	g.pace(time.Second/guestFrameRate, func(index int) {
		for i, layer := range layers {
			for _, packet := range packetizers[i].Packetize(layer.clip[index%len(layer.clip)], 90000/guestFrameRate) {
				media.forward(packet, sources[i])
			}
		}
	})
}

func (g *guest) pace(interval time.Duration, send func(index int)) {
	ticker := time.NewTicker(interval)
	defer ticker.Stop()
	for index := 0; ; index++ {
		select {
		case <-g.stopped:
			return
		case <-ticker.C:
			send(index)
		}
	}
}

func (g *guest) present() bool {
	p := g.participant
	return p.room.find(p.identity) == p
}

func (g *guest) leave() {
	select {
	case <-g.stopped:
	default:
		close(g.stopped)
	}
	g.participant.room.remove(g.participant, livekit.DisconnectReason_CLIENT_INITIATED)
}

func (g *guest) greet(other *participant) {
	if g.script.hand {
		g.sendTo(other, handPayload(true), nil)
	}
}

// read answers chat sent to the guest, after a short pause as a person
// would.
func (g *guest) read(packet *livekit.DataPacket) {
	user := packet.GetUser()
	if !g.script.chat || user == nil || user.GetTopic() != "chat" {
		return
	}
	sender := g.participant.room.find(packet.ParticipantIdentity)
	if sender == nil || sender.guest != nil {
		return
	}
	var message struct {
		Body *string `json:"body"`
	}
	if json.Unmarshal(user.Payload, &message) != nil || message.Body == nil {
		return
	}
	now := time.Now()
	if now.Sub(g.lastAnswer[sender.identity]) < guestAnswerInterval {
		return
	}
	g.lastAnswer[sender.identity] = now
	who := sender.name
	if who == "" {
		who = sender.identity
	}
	answer := fmt.Sprintf("Hello %s! You said: “%s”", who, truncate(strings.TrimSpace(*message.Body), maxAnsweredText))
	time.AfterFunc(guestAnswerDelay, func() {
		g.server.mu.Lock()
		defer g.server.mu.Unlock()
		if g.present() {
			topic := "chat"
			g.sendTo(sender, chatPayload(answer), &topic)
		}
	})
}

func (g *guest) sendTo(other *participant, payload []byte, topic *string) {
	g.sequence++
	p := g.participant
	packet := &livekit.DataPacket{Kind: livekit.DataPacket_RELIABLE, ParticipantIdentity: p.identity,
		ParticipantSid: p.sid, Sequence: g.sequence, Value: &livekit.DataPacket_User{User: &livekit.UserPacket{
			Payload: payload, ParticipantIdentity: p.identity, ParticipantSid: p.sid, Topic: topic}}}
	raw, err := proto.Marshal(packet)
	if err == nil {
		other.deliver("_reliable", packet, raw)
	}
}

// chatPayload is a chat message as the call engine sends it on topic "chat".
func chatPayload(text string) []byte {
	return compactJSON(struct {
		Type      string `json:"type"`
		ID        string `json:"id"`
		Body      string `json:"body"`
		CreatedAt string `json:"createdAt"`
	}{"chat", "guest-" + randomID(), text, time.Now().UTC().Format("2006-01-02T15:04:05.000Z")})
}

// handPayload is a raised or lowered hand, sent without a topic.
func handPayload(raised bool) []byte {
	return compactJSON(struct {
		Type   string `json:"type"`
		Raised bool   `json:"raised"`
	}{"hand", raised})
}

func compactJSON(value any) []byte {
	var out bytes.Buffer
	encoder := json.NewEncoder(&out)
	encoder.SetEscapeHTML(false)
	_ = encoder.Encode(value)
	return bytes.TrimRight(out.Bytes(), "\n")
}

func randomID() string {
	raw := make([]byte, 16)
	_, _ = rand.Read(raw)
	return fmt.Sprintf("%x-%x-%x-%x-%x", raw[0:4], raw[4:6], raw[6:8], raw[8:10], raw[10:])
}

func randomSSRC() uint32 {
	value, _ := rand.Int(rand.Reader, big.NewInt(1<<32-1))
	return uint32(value.Int64()) + 1
}
