package main

import (
	"fmt"
	"sort"
	"sync"
	"sync/atomic"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// Extensions whose meaning survives forwarding; the rest (send time,
// transport-wide sequence numbers, mid, RIDs) belong to one transport and
// are written anew by the subscriber's own connection.
var forwardedExtensions = []string{audioLevelURI, "urn:3gpp:video-orientation"}

// The least time between two key-frame requests for one layer, as a
// server spares its publishers a storm of them when many subscribe at once.
const keyframeRequestInterval = 100 * time.Millisecond

// How long a publisher's video may fall silent before what it sends next
// counts as a new run, which a receiver can only decode from a key frame.
const silenceBetweenRuns = time.Second

// A subscriber still waiting for a key frame asks again this often, as a
// real server does: the first request, or the key frame it brought, may have
// been lost, or have come before the subscriber's connection could take it,
// and a browser's encoder sends no key frame unasked.
const awaitingKeyframeRetry = 500 * time.Millisecond

// A layer is measured over windows of this length, and one that sent
// nothing for a window and a half is taken as stopped (its publisher paused
// it, or lost its path).
const (
	rateWindow = time.Second
	// Every sound we take (Opus, and RED around it) counts 48,000 to a second.
	soundClockRate    = 48000
	layerSilence      = 3 * rateWindow / 2
	keptKeyframeWaits = 16
)

// trackLayer is one stream of a published track: the only one of an audio
// or a one-layer video (HIGH), or one RID layer of a simulcast video.
type trackLayer struct {
	quality livekit.VideoQuality
	rid     string
	// askKeyframe sends the publisher a key-frame request for this layer
	// (nil: it sends key frames by itself).
	askKeyframe func()
	lastRequest atomic.Int64 // unix nanoseconds

	// Under the track's lock: its size as its key frames say, what it sent
	// over the last window, and when it last sent.
	width, height uint32
	windowStart   time.Time
	windowBytes   int
	// A sound's window starts at this RTP timestamp.
	windowStartTimestamp uint32
	bitrate              int
	lastPacketAt         time.Time
	framesSinceRequest   int // -1 while no request waits
	// How far each packet's RTP timestamp moved on from the packet before
	// it in sequence, counted by step (at most keptTimestampSteps kinds of
	// step; the rest are counted as otherTimestampStep).
	timestampSteps map[int64]int
	// The latest waits between two of a sound's packets longer than
	// soundArrivalGap: when the later one came and how long it waited.
	arrivalGaps   []arrivalGap
	lastSequence  uint16
	lastTimestamp uint32
	sequenced     bool
	// Packets that came after a later one of the layer: sent again when
	// asked for, or overtaken on the way.
	arrivedLate int64
}

// Enough kinds of timestamp step for any even stream and a fair view of an
// uneven one; the step of a stream that changes its timestamps at random is
// not worth a map that grows with every packet.
const (
	keptTimestampSteps = 64
	otherTimestampStep = -1
)

// A wait between two sound packets this long is a hold-up on the sender's
// side of the double (or in the double itself) that a listener may hear,
// and is kept with its moment, so that a hold-up heard at a loudspeaker can
// be placed on one side of the double or the other.
const (
	soundArrivalGap = 60 * time.Millisecond
	keptArrivalGaps = 32
)

type arrivalGap struct {
	at   time.Time
	wait time.Duration
}

// publishedTrack is one published track and the subscribers it goes to: its
// packets are copied to each of them as they come, never decoded.
type publishedTrack struct {
	sid      string
	streamID string // "<participant sid>|<track sid>", how LiveKit's clients find the owner
	kind     webrtc.RTPCodecType
	mimeType string
	// The publisher's extension ids, and the layers it listed in its
	// add_track request.
	extensions map[uint8]string
	listed     []*livekit.VideoLayer
	published  uint32 // the height it published

	keyframeRequests atomic.Int64

	mu      sync.Mutex
	layers  []*trackLayer // lowest quality first
	downs   map[*downTrack]bool
	stopped bool
	// bestWanted is the best quality any subscriber takes unpaused, OFF for
	// none; onQualities hears when it changes (dynacast), on its own
	// goroutine.
	bestWanted  livekit.VideoQuality
	onQualities func(best livekit.VideoQuality)

	// onPacket, if set, sees every packet first (the speaker detector).
	onPacket func(*rtp.Packet)

	// How many frames the publisher sent after a key-frame request before
	// the key frame, for the last few requests.
	keyframeWaits []int
	// What the publisher sent: every packet, and for a video its runs (the
	// first packets, and those after a silence) and how many of them opened
	// on a key frame.
	packets        atomic.Int64
	lastPacketAt   atomic.Int64 // unix nanoseconds
	runs           atomic.Int64
	runsOnKeyframe atomic.Int64
	// Whether the publisher has heard which layers anyone receives.
	toldQualities bool
	// Packets to lose as they come from the publisher, as a lossy uplink
	// would, and how many were lost so.
	toLoseOnArrival int
	lostOnArrival   atomic.Int64
}

func newPublishedTrack(participantSid string, info *livekit.TrackInfo, kind webrtc.RTPCodecType,
	mimeType string) *publishedTrack {
	return &publishedTrack{sid: info.Sid, streamID: participantSid + "|" + info.Sid, kind: kind, mimeType: mimeType,
		extensions: map[uint8]string{}, listed: info.Layers, published: info.Height, downs: map[*downTrack]bool{},
		bestWanted: livekit.VideoQuality_OFF}
}

// layerFor is the layer a stream of this RID carries, made when it first
// comes; every stream of an audio or a one-layer video is its one layer.
func (t *publishedTrack) layerFor(rid string, askKeyframe func()) *trackLayer {
	t.mu.Lock()
	defer t.mu.Unlock()
	quality := qualityOfRid(rid, t.listed)
	for _, layer := range t.layers {
		if layer.quality == quality {
			if askKeyframe != nil {
				layer.askKeyframe = askKeyframe
			}
			return layer
		}
	}
	layer := &trackLayer{quality: quality, rid: rid, askKeyframe: askKeyframe, framesSinceRequest: -1}
	t.layers = append(t.layers, layer)
	sort.Slice(t.layers, func(i, j int) bool { return t.layers[i].quality < t.layers[j].quality })
	return layer
}

// forward sends a packet on to every subscriber. A packet of padding alone
// (a browser's probe of its uplink, up to most of what a top layer sends)
// carries no media: it is neither measured nor forwarded, as a LiveKit
// server keeps it out of a layer's rate, or a layer that sends only padding
// would be taken for one that sends video.
func (t *publishedTrack) forward(packet *rtp.Packet, layer *trackLayer) {
	paddingOnly := len(packet.Payload) == 0
	if !paddingOnly && t.losesOnArrival() {
		return
	}
	t.count(packet, paddingOnly)
	if t.onPacket != nil && !paddingOnly {
		t.onPacket(packet)
	}
	t.mu.Lock()
	defer t.mu.Unlock()
	if !paddingOnly {
		t.measure(layer, packet, time.Now())
	}
	for down := range t.downs {
		down.write(packet, layer, t.extensions)
	}
}

// loseOnArrival loses the next count packets of media that come from the
// publisher, before anything sees them, as though its uplink had lost them.
// The first packet always comes, so that the stream is known.
func (t *publishedTrack) loseOnArrival(count int) {
	t.mu.Lock()
	defer t.mu.Unlock()
	t.toLoseOnArrival += count
}

func (t *publishedTrack) losesOnArrival() bool {
	t.mu.Lock()
	defer t.mu.Unlock()
	if t.toLoseOnArrival == 0 || t.packets.Load() == 0 {
		return false
	}
	t.toLoseOnArrival--
	t.lostOnArrival.Add(1)
	return true
}

// measure keeps a layer's bitrate, its size as its key frames give it, and
// how many frames a key-frame request waits; the track's lock is held.
func (t *publishedTrack) measure(layer *trackLayer, packet *rtp.Packet, now time.Time) {
	if t.kind != webrtc.RTPCodecTypeVideo {
		layer.measureSound(packet, now)
		return
	}
	if elapsed := now.Sub(layer.windowStart); elapsed >= rateWindow {
		layer.bitrate = int(float64(layer.windowBytes*8) / elapsed.Seconds())
		if now.Sub(layer.lastPacketAt) >= layerSilence {
			layer.bitrate = 0 // it starts again: the window before says nothing of it
		}
		layer.windowStart, layer.windowBytes = now, 0
	}
	layer.windowBytes += packet.MarshalSize()
	layer.lastPacketAt = now
	layer.noteTimestamp(packet)
	if startsKeyframe(packet.Payload) {
		if width, height, ok := keyframeSize(packet.Payload); ok {
			layer.width, layer.height = width, height
		}
		if layer.framesSinceRequest >= 0 {
			t.keyframeWaits = append(t.keyframeWaits, layer.framesSinceRequest)
			if len(t.keyframeWaits) > keptKeyframeWaits {
				t.keyframeWaits = t.keyframeWaits[1:]
			}
			layer.framesSinceRequest = -1
		}
	} else if packet.Marker && layer.framesSinceRequest >= 0 {
		layer.framesSinceRequest++
	}
}

// measureSound keeps a sound's bitrate over a second of the sound itself,
// as its RTP timestamps count it, not over a second of arrival: a busy
// sender hands its packets over in bursts, and a second of arrival may then
// hold more than a second of sound.
func (l *trackLayer) measureSound(packet *rtp.Packet, now time.Time) {
	if wait := now.Sub(l.lastPacketAt); wait >= layerSilence {
		// It starts again: the window before says nothing of it.
		l.bitrate, l.windowBytes = 0, 0
	} else if wait >= soundArrivalGap {
		if len(l.arrivalGaps) == keptArrivalGaps {
			l.arrivalGaps = l.arrivalGaps[1:]
		}
		l.arrivalGaps = append(l.arrivalGaps, arrivalGap{at: now, wait: wait})
	}
	if l.windowBytes == 0 {
		l.windowStartTimestamp = packet.Timestamp
	} else if span := int32(packet.Timestamp - l.windowStartTimestamp); span >= soundClockRate {
		l.bitrate = int(int64(l.windowBytes*8) * soundClockRate / int64(span))
		l.windowStartTimestamp, l.windowBytes = packet.Timestamp, 0
	}
	l.windowBytes += packet.MarshalSize()
	l.lastPacketAt = now
	l.noteTimestamp(packet)
}

// noteTimestamp counts the step of a packet's timestamp from the packet just
// before it in sequence, and a packet that came late; the track's lock is
// held.
func (l *trackLayer) noteTimestamp(packet *rtp.Packet) {
	if l.sequenced && packet.SequenceNumber == l.lastSequence+1 {
		step := int64(int32(packet.Timestamp - l.lastTimestamp))
		if l.timestampSteps == nil {
			l.timestampSteps = map[int64]int{}
		}
		if _, known := l.timestampSteps[step]; !known && len(l.timestampSteps) >= keptTimestampSteps {
			step = otherTimestampStep
		}
		l.timestampSteps[step]++
	}
	switch {
	case !l.sequenced || int16(packet.SequenceNumber-l.lastSequence) > 0:
		l.lastSequence, l.lastTimestamp, l.sequenced = packet.SequenceNumber, packet.Timestamp, true
	case packet.SequenceNumber != l.lastSequence:
		l.arrivedLate++
	}
}

// arrivedLate counts the packets of every layer that came after a later one.
func (t *publishedTrack) arrivedLate() int64 {
	t.mu.Lock()
	defer t.mu.Unlock()
	var late int64
	for _, layer := range t.layers {
		late += layer.arrivedLate
	}
	return late
}

// arrivalGaps are a sound's latest waits between packets, each as the unix
// milliseconds the later packet came at and the milliseconds it waited.
func (t *publishedTrack) arrivalGaps() [][2]int64 {
	t.mu.Lock()
	defer t.mu.Unlock()
	gaps := [][2]int64{}
	for _, layer := range t.layers {
		for _, gap := range layer.arrivalGaps {
			gaps = append(gaps, [2]int64{gap.at.UnixMilli(), gap.wait.Milliseconds()})
		}
	}
	return gaps
}

// timestampSteps are how many times consecutive packets of each layer moved
// their timestamps by each step, summed over the layers, by step.
func (t *publishedTrack) timestampSteps() map[string]int {
	t.mu.Lock()
	defer t.mu.Unlock()
	steps := map[string]int{}
	for _, layer := range t.layers {
		for step, count := range layer.timestampSteps {
			name := fmt.Sprint(step)
			if step == otherTimestampStep {
				name = "other"
			}
			steps[name] += count
		}
	}
	return steps
}

// flowing are the layers the publisher sends now, lowest first, with their
// bitrates; the track's lock is held. A layer that has just begun counts
// at the rate its publisher aims for until a window measures it.
func (t *publishedTrack) flowing(now time.Time) (layers []*trackLayer, rates []int) {
	for _, layer := range t.layers {
		if layer.lastPacketAt.IsZero() || now.Sub(layer.lastPacketAt) >= layerSilence {
			continue
		}
		rate := layer.bitrate
		if rate == 0 {
			rate = t.listedBitrate(layer.quality)
		}
		layers, rates = append(layers, layer), append(rates, rate)
	}
	return layers, rates
}

func (t *publishedTrack) listedBitrate(quality livekit.VideoQuality) int {
	for _, listed := range t.listed {
		if listed.Quality == quality {
			return int(listed.Bitrate)
		}
	}
	return 0
}

// shapes are the layers as a choice by size sees them, as LiveKit's server
// does: the sizes the publisher listed, whatever its key frames say (a sender
// short of bits sends its layers smaller for a while, and a choice that
// followed the key frames would move a small view to the best layer and keep
// that encoded); for a publisher that listed none, the sizes its key frames
// give, else LiveKit's guesses. The lock is held.
func (t *publishedTrack) shapes() []layerShape {
	if listed := listedShapes(t.listed); len(listed) > 0 {
		return listed
	}
	shapes := make([]layerShape, 0, len(t.layers))
	for _, layer := range t.layers {
		height := layer.height
		if height == 0 {
			height = guessedHeight(layer.quality, t.published)
		}
		shapes = append(shapes, layerShape{quality: layer.quality, height: height})
	}
	return shapes
}

// waitsForKeyframes says how many frames the publisher sent after each of
// the last key-frame requests before the key frame.
func (t *publishedTrack) waitsForKeyframes() []int {
	t.mu.Lock()
	defer t.mu.Unlock()
	return append([]int{}, t.keyframeWaits...)
}

// layerBitrates are the bitrates the publisher sends each layer at, by
// quality name.
func (t *publishedTrack) layerBitrates() map[string]int {
	t.mu.Lock()
	defer t.mu.Unlock()
	rates := map[string]int{}
	layers, _ := t.flowing(time.Now())
	for _, layer := range layers {
		rates[layer.quality.String()] = layer.bitrate
	}
	return rates
}

func (t *publishedTrack) count(packet *rtp.Packet, paddingOnly bool) {
	t.packets.Add(1)
	if paddingOnly {
		return // padding keeps no video coming
	}
	now := time.Now().UnixNano()
	if t.kind == webrtc.RTPCodecTypeVideo && now-t.lastPacketAt.Swap(now) >= int64(silenceBetweenRuns) {
		t.runs.Add(1)
		if startsKeyframe(packet.Payload) {
			t.runsOnKeyframe.Add(1)
		}
	}
}

func (t *publishedTrack) newDownTrack(receiver string, connected *atomic.Bool) *downTrack {
	down := &downTrack{source: t, receiver: receiver, connected: connected}
	t.mu.Lock()
	if !t.stopped {
		t.downs[down] = true
	}
	t.mu.Unlock()
	t.countReceivers()
	return down
}

func (t *publishedTrack) detach(down *downTrack) {
	t.mu.Lock()
	delete(t.downs, down)
	t.mu.Unlock()
	t.countReceivers()
}

// countReceivers tells the publisher when the best quality anyone takes
// unpaused changes, as a server with dynacast does, so that a layer nobody
// receives, or a video nobody receives at all, need not be encoded.
func (t *publishedTrack) countReceivers() {
	t.mu.Lock()
	shapes := t.shapes()
	best := livekit.VideoQuality_OFF
	for down := range t.downs {
		if wanted := down.wantedQuality(shapes); wanted != livekit.VideoQuality_OFF &&
			(best == livekit.VideoQuality_OFF || wanted > best) {
			best = wanted
		}
	}
	changed := best != t.bestWanted
	t.bestWanted = best
	t.toldQualities = t.toldQualities || changed
	t.mu.Unlock()
	if changed && t.onQualities != nil {
		go t.onQualities(best)
	}
}

// tellQualitiesAtFirst tells the publisher, a moment after it published,
// which layers anyone receives, unless a change has told it already: so a
// video that nobody receives from the start is paused too, as a server with
// dynacast commits its first notice after a wait.
func (t *publishedTrack) tellQualitiesAtFirst() {
	t.mu.Lock()
	told, best := t.toldQualities || t.stopped, t.bestWanted
	t.toldQualities = true
	t.mu.Unlock()
	if !told && t.onQualities != nil {
		t.onQualities(best)
	}
}

// stop ends forwarding when the publisher goes or unpublishes.
func (t *publishedTrack) stop() {
	t.mu.Lock()
	t.stopped = true
	t.downs = map[*downTrack]bool{}
	t.mu.Unlock()
}

// requestKeyframe asks the publisher for a key frame of one layer, at most
// once per interval.
func (t *publishedTrack) requestKeyframe(layer *trackLayer) {
	if layer == nil || layer.askKeyframe == nil || t.kind != webrtc.RTPCodecTypeVideo {
		return
	}
	now := time.Now().UnixNano()
	last := layer.lastRequest.Load()
	if now-last < int64(keyframeRequestInterval) || !layer.lastRequest.CompareAndSwap(last, now) {
		return
	}
	t.keyframeRequests.Add(1)
	t.mu.Lock()
	if layer.framesSinceRequest < 0 {
		layer.framesSinceRequest = 0
	}
	t.mu.Unlock()
	layer.askKeyframe()
}

// requestKeyframes asks for a key frame of every layer.
func (t *publishedTrack) requestKeyframes() {
	t.mu.Lock()
	layers := append([]*trackLayer{}, t.layers...)
	t.mu.Unlock()
	for _, layer := range layers {
		t.requestKeyframe(layer)
	}
}

// layerStateOf is what tests read of the layers one subscriber is sent.
func (t *publishedTrack) layerStateOf(down *downTrack) map[string]any {
	t.mu.Lock()
	defer t.mu.Unlock()
	return down.layerState(t.shapes())
}

// extensionID is the publisher's id for an extension, 0 when it sends none.
func (t *publishedTrack) extensionID(uri string) uint8 {
	for id, known := range t.extensions {
		if known == uri {
			return id
		}
	}
	return 0
}
