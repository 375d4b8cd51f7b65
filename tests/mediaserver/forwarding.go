package main

import (
	"encoding/binary"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
)

// Extensions whose meaning survives forwarding; the rest (send time,
// transport-wide sequence numbers, mid) belong to one transport and are
// written anew by the subscriber's own connection.
var forwardedExtensions = []string{audioLevelURI, "urn:3gpp:video-orientation"}

// The least time between two key-frame requests to one publisher, as a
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

// publishedTrack is one published track and the subscribers it goes to: its
// packets are copied to each of them as they come, never decoded.
type publishedTrack struct {
	sid        string
	streamID   string // "<participant sid>|<track sid>", how LiveKit's clients find the owner
	kind       webrtc.RTPCodecType
	mimeType   string
	extensions map[uint8]string // the publisher's extension ids

	// askKeyframe sends the publisher a key-frame request (nil: it sends
	// key frames by itself); keyframeRequests counts them.
	askKeyframe      func()
	keyframeRequests atomic.Int64
	lastRequest      atomic.Int64 // unix nanoseconds

	mu      sync.Mutex
	downs   map[*downTrack]bool
	stopped bool
	// receiving says whether any subscriber takes the track unpaused;
	// onReceivers hears when that changes (dynacast), on its own goroutine.
	receiving   bool
	onReceivers func(receiving bool)

	// onPacket, if set, sees every packet first (the speaker detector).
	onPacket func(*rtp.Packet)

	// How many frames the publisher sent after a key-frame request before
	// the key frame, for the last few requests; framesSinceRequest is -1
	// while no request waits.
	keyframeWaits      []int
	framesSinceRequest int
	// What the publisher sent: every packet, and for a video its runs (the
	// first packets, and those after a silence) and how many of them opened
	// on a key frame.
	packets        atomic.Int64
	lastPacketAt   atomic.Int64 // unix nanoseconds
	runs           atomic.Int64
	runsOnKeyframe atomic.Int64
	// Whether the publisher has heard whether anyone receives its video.
	toldReceivers bool
}

// The key-frame waits a track remembers.
const keptKeyframeWaits = 16

func newPublishedTrack(participantSid, trackSid string, kind webrtc.RTPCodecType, mimeType string) *publishedTrack {
	return &publishedTrack{sid: trackSid, streamID: participantSid + "|" + trackSid, kind: kind, mimeType: mimeType,
		extensions: map[uint8]string{}, downs: map[*downTrack]bool{}, framesSinceRequest: -1}
}

func (t *publishedTrack) forward(packet *rtp.Packet) {
	t.count(packet)
	if t.onPacket != nil {
		t.onPacket(packet)
	}
	t.mu.Lock()
	defer t.mu.Unlock()
	if t.kind == webrtc.RTPCodecTypeVideo && t.framesSinceRequest >= 0 {
		if startsKeyframe(packet.Payload) {
			t.keyframeWaits = append(t.keyframeWaits, t.framesSinceRequest)
			if len(t.keyframeWaits) > keptKeyframeWaits {
				t.keyframeWaits = t.keyframeWaits[1:]
			}
			t.framesSinceRequest = -1
		} else if packet.Marker {
			t.framesSinceRequest++
		}
	}
	for down := range t.downs {
		down.write(packet, t.extensions)
	}
}

// waitsForKeyframes says how many frames the publisher sent after each of
// the last key-frame requests before the key frame.
func (t *publishedTrack) waitsForKeyframes() []int {
	t.mu.Lock()
	defer t.mu.Unlock()
	return append([]int{}, t.keyframeWaits...)
}

func (t *publishedTrack) count(packet *rtp.Packet) {
	t.packets.Add(1)
	now := time.Now().UnixNano()
	if t.kind == webrtc.RTPCodecTypeVideo && now-t.lastPacketAt.Swap(now) >= int64(silenceBetweenRuns) {
		t.runs.Add(1)
		if startsKeyframe(packet.Payload) {
			t.runsOnKeyframe.Add(1)
		}
	}
}

func (t *publishedTrack) newDownTrack() *downTrack {
	down := &downTrack{source: t, awaitingKeyframe: t.kind == webrtc.RTPCodecTypeVideo}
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

// countReceivers tells the publisher when its track's receivers go from
// none to some and back, as a server with dynacast does, so that a video
// nobody receives need not be encoded.
func (t *publishedTrack) countReceivers() {
	t.mu.Lock()
	receiving := false
	for down := range t.downs {
		receiving = receiving || !down.isPaused()
	}
	changed := receiving != t.receiving
	t.receiving = receiving
	t.toldReceivers = t.toldReceivers || changed
	t.mu.Unlock()
	if changed && t.onReceivers != nil {
		go t.onReceivers(receiving)
	}
}

// tellReceiversAtFirst tells the publisher, a moment after it published,
// whether anyone receives its video, unless a change has told it already:
// so a video that nobody receives from the start is paused too, as a
// server with dynacast commits its first notice after a wait.
func (t *publishedTrack) tellReceiversAtFirst() {
	t.mu.Lock()
	told, receiving := t.toldReceivers || t.stopped, t.receiving
	t.toldReceivers = true
	t.mu.Unlock()
	if !told && t.onReceivers != nil {
		t.onReceivers(receiving)
	}
}

// stop ends forwarding when the publisher goes or unpublishes.
func (t *publishedTrack) stop() {
	t.mu.Lock()
	t.stopped = true
	t.downs = map[*downTrack]bool{}
	t.mu.Unlock()
}

// requestKeyframe asks the publisher for a key frame, at most once per
// interval.
func (t *publishedTrack) requestKeyframe() {
	if t.askKeyframe == nil || t.kind != webrtc.RTPCodecTypeVideo {
		return
	}
	now := time.Now().UnixNano()
	last := t.lastRequest.Load()
	if now-last < int64(keyframeRequestInterval) || !t.lastRequest.CompareAndSwap(last, now) {
		return
	}
	t.keyframeRequests.Add(1)
	t.mu.Lock()
	if t.framesSinceRequest < 0 {
		t.framesSinceRequest = 0
	}
	t.mu.Unlock()
	t.askKeyframe()
}

// downTrack is a published track as one subscriber's connection sends it:
// the subscriber's own SSRC, payload type and extension ids, and sequence
// numbers without the gaps a pause leaves.
type downTrack struct {
	source *publishedTrack

	mu         sync.Mutex
	bound      bool
	ssrc       uint32
	payload    uint8
	writer     webrtc.TrackLocalWriter
	extensions map[string]uint8 // the subscriber's ids by URI
	// A RED track to a subscriber that takes plain Opus goes as its
	// primary encoding alone.
	primaryOnly bool
	paused      bool
	// A video starts, and starts again after a pause, on a key frame: a
	// receiver can decode nothing before one.
	awaitingKeyframe bool
	lastAsked        time.Time // when this subscriber last asked for a key frame while waiting
	skipped          uint16    // packets held back, so that the receiver sees no gap
	frames           int64     // video frames (marker bits) or audio packets sent
}

// The webrtc.TrackLocal side, which the subscriber's connection binds once
// the codecs are negotiated.

func (d *downTrack) ID() string                { return d.source.sid }
func (d *downTrack) RID() string               { return "" }
func (d *downTrack) StreamID() string          { return d.source.streamID }
func (d *downTrack) Kind() webrtc.RTPCodecType { return d.source.kind }

// Bind takes the subscriber's codec for the track: the publisher's own, or,
// for a publisher's RED when the subscriber answered plain Opus, Opus, as a
// LiveKit server sends such a subscriber the primary encoding alone.
func (d *downTrack) Bind(context webrtc.TrackLocalContext) (webrtc.RTPCodecParameters, error) {
	codec, ok := codecOf(context.CodecParameters(), d.source.mimeType)
	primaryOnly := false
	if !ok && strings.EqualFold(d.source.mimeType, mimeTypeRED) {
		codec, ok = codecOf(context.CodecParameters(), webrtc.MimeTypeOpus)
		primaryOnly = ok
	}
	if !ok {
		return webrtc.RTPCodecParameters{}, webrtc.ErrUnsupportedCodec
	}
	d.mu.Lock()
	defer d.mu.Unlock()
	d.bound, d.ssrc, d.payload, d.writer = true, uint32(context.SSRC()), uint8(codec.PayloadType), context.WriteStream()
	d.primaryOnly = primaryOnly
	d.extensions = map[string]uint8{}
	for _, extension := range context.HeaderExtensions() {
		d.extensions[extension.URI] = uint8(extension.ID)
	}
	return codec, nil
}

func codecOf(codecs []webrtc.RTPCodecParameters, mimeType string) (webrtc.RTPCodecParameters, bool) {
	for _, codec := range codecs {
		if strings.EqualFold(codec.MimeType, mimeType) {
			return codec, true
		}
	}
	return webrtc.RTPCodecParameters{}, false
}

// redPrimary is the primary encoding a RED packet (RFC 2198) carries: what
// follows the headers and every redundant block, whose lengths the headers
// give.
func redPrimary(payload []byte) ([]byte, bool) {
	offset, redundant := 0, 0
	for {
		if offset >= len(payload) {
			return nil, false
		}
		if payload[offset]&0x80 == 0 {
			offset++
			break
		}
		if offset+4 > len(payload) {
			return nil, false
		}
		redundant += int(binary.BigEndian.Uint16(payload[offset+2:offset+4]) & 0x03ff)
		offset += 4
	}
	if offset+redundant > len(payload) {
		return nil, false
	}
	return payload[offset+redundant:], true
}

func (d *downTrack) Unbind(webrtc.TrackLocalContext) error {
	d.mu.Lock()
	d.bound = false
	d.mu.Unlock()
	return nil
}

func (d *downTrack) setPaused(paused bool) {
	d.mu.Lock()
	if d.paused && !paused && d.source.kind == webrtc.RTPCodecTypeVideo {
		d.awaitingKeyframe = true
	}
	d.paused = paused
	d.mu.Unlock()
	d.source.countReceivers()
}

func (d *downTrack) sentFrames() int64 {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.frames
}

func (d *downTrack) write(packet *rtp.Packet, sourceExtensions map[uint8]string) {
	d.mu.Lock()
	defer d.mu.Unlock()
	if !d.bound {
		return
	}
	if d.awaitingKeyframe && !d.paused && startsKeyframe(packet.Payload) {
		d.awaitingKeyframe = false
	}
	payload, ok := packet.Payload, true
	if d.primaryOnly {
		payload, ok = redPrimary(packet.Payload)
	}
	if d.paused || d.awaitingKeyframe || !ok {
		d.skipped++
		if d.awaitingKeyframe && !d.paused && time.Since(d.lastAsked) >= awaitingKeyframeRetry {
			d.lastAsked = time.Now()
			go d.source.requestKeyframe() // not under the track's lock
		}
		return
	}
	header := packet.Header
	header.SSRC, header.PayloadType = d.ssrc, d.payload
	header.SequenceNumber -= d.skipped
	header.Extension, header.ExtensionProfile, header.Extensions = false, 0, nil
	for _, id := range packet.Header.GetExtensionIDs() {
		uri := sourceExtensions[id]
		for _, kept := range forwardedExtensions {
			if mine, ok := d.extensions[uri]; ok && uri == kept {
				_ = header.SetExtension(mine, packet.Header.GetExtension(id))
			}
		}
	}
	if _, err := d.writer.WriteRTP(&header, payload); err == nil &&
		(d.source.kind == webrtc.RTPCodecTypeAudio || header.Marker) {
		d.frames++
	}
}

func (d *downTrack) sendingSSRC() uint32 {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.ssrc
}

// sending says whether an answer has taken the track, and whether its
// video still waits for a key frame.
func (d *downTrack) sending() (bound, awaitingKeyframe bool) {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.bound, d.awaitingKeyframe
}

func (d *downTrack) isPaused() bool {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.paused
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

// startsKeyframe says whether a VP8 packet opens a key frame: the payload
// descriptor starts the first partition and the frame header's P bit is 0.
func startsKeyframe(payload []byte) bool {
	if len(payload) < 2 || payload[0]&0x10 == 0 || payload[0]&0x07 != 0 {
		return false
	}
	header := 1
	if payload[0]&0x80 != 0 { // extended control bits
		extension := payload[1]
		header++
		if extension&0x80 != 0 { // picture id, one or two bytes
			if len(payload) <= header {
				return false
			}
			if payload[header]&0x80 != 0 {
				header++
			}
			header++
		}
		if extension&0x40 != 0 { // TL0PICIDX
			header++
		}
		if extension&0x30 != 0 { // TID and KEYIDX share a byte
			header++
		}
	}
	return len(payload) > header && payload[header]&0x01 == 0
}
