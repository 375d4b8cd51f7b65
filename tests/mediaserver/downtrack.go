package main

import (
	"encoding/binary"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// downTrack is a published track as one subscriber's connection sends it:
// one of its layers at a time, under the subscriber's own SSRC, payload type
// and extension ids, as one continuous stream. A video starts, starts again
// after a pause and changes layer only on a key frame of the layer it goes
// to, and its sequence numbers, timestamps and VP8 picture ids run on
// across every such start as though one encoder had sent it all.
type downTrack struct {
	source   *publishedTrack
	receiver string // the subscriber's identity
	// Whether the subscriber's connection is up: what is written before
	// goes nowhere, and a key frame lost that way would leave the receiver
	// waiting for the next.
	connected *atomic.Bool

	mu         sync.Mutex
	bound      bool
	ssrc       uint32
	payload    uint8
	clockRate  uint32
	writer     webrtc.TrackLocalWriter
	extensions map[string]uint8 // the subscriber's ids by URI
	// A RED track to a subscriber that takes plain Opus goes as its
	// primary encoding alone; an Opus track to a subscriber that prefers RED
	// goes as RED, each packet carrying the ones before it (redSent).
	primaryOnly, wrapsRed bool
	opusPayloadType       uint8 // the subscriber's Opus, which its RED blocks name
	redSent               []redBlock
	// Whether the RED carries copies: not while the downlink has no room
	// for them (downlink.allocate).
	unredundant bool

	settings trackSettings
	// The subscriber paused it, or its downlink carries none of its layers.
	paused, squeezed bool
	// The layer it is to be sent, and the one it is sent now (nil until a
	// key frame of the one to be sent starts it).
	target, current *trackLayer
	lastAsked       time.Time // when this subscriber last asked for a key frame of its target

	// How the current layer's numbers become the stream's: offsets from the
	// key frame it started on (anchor), and the last numbers sent.
	started       bool
	anchor        uint16
	sentLayer     *trackLayer
	seqOffset     uint16
	tsOffset      uint32
	pictureOffset uint16
	tl0Offset     uint8
	lastSeq       uint16
	lastTimestamp uint32
	lastPicture   uint16
	lastTl0       uint8
	lastSentAt    time.Time
	rewritten     []byte // the payload a rewrite writes into
	frames        int64  // video frames (marker bits) or audio packets sent
	windowStart   time.Time
	windowBytes   int
	bitrate       int   // bits per second sent over the last window
	sentBytes     int64 // every packet's header and payload sent, so far
}

// The webrtc.TrackLocal side, which the subscriber's connection binds once
// the codecs are negotiated.

func (d *downTrack) ID() string                { return d.source.sid }
func (d *downTrack) RID() string               { return "" }
func (d *downTrack) StreamID() string          { return d.source.streamID }
func (d *downTrack) Kind() webrtc.RTPCodecType { return d.source.kind }

// Bind takes the subscriber's codec for the track: the publisher's own, or,
// for a publisher's RED when the subscriber answered plain Opus, Opus, as a
// LiveKit server sends such a subscriber the primary encoding alone; for a
// publisher's Opus when the subscriber answered RED first, RED, as a LiveKit
// server wraps Opus for the subscribers that prefer it.
func (d *downTrack) Bind(context webrtc.TrackLocalContext) (webrtc.RTPCodecParameters, error) {
	codec, ok := codecOf(context.CodecParameters(), d.source.mimeType)
	primaryOnly, wrapsRed := false, false
	if !ok && strings.EqualFold(d.source.mimeType, mimeTypeRED) {
		codec, ok = codecOf(context.CodecParameters(), webrtc.MimeTypeOpus)
		primaryOnly = ok
	} else if red, prefers := preferredRED(context.CodecParameters()); ok && prefers &&
		strings.EqualFold(d.source.mimeType, webrtc.MimeTypeOpus) {
		codec, wrapsRed = red, true
	}
	if !ok {
		return webrtc.RTPCodecParameters{}, webrtc.ErrUnsupportedCodec
	}
	d.mu.Lock()
	defer d.mu.Unlock()
	d.bound, d.ssrc, d.payload, d.writer = true, uint32(context.SSRC()), uint8(codec.PayloadType), context.WriteStream()
	d.clockRate = codec.ClockRate
	d.primaryOnly, d.wrapsRed, d.redSent = primaryOnly, wrapsRed, nil
	if opus, found := codecOf(context.CodecParameters(), webrtc.MimeTypeOpus); found {
		d.opusPayloadType = uint8(opus.PayloadType)
	}
	d.extensions = map[string]uint8{}
	for _, extension := range context.HeaderExtensions() {
		d.extensions[extension.URI] = uint8(extension.ID)
	}
	return codec, nil
}

// preferredRED is the RED codec a subscriber answered ahead of every other
// sound codec, if it did.
func preferredRED(codecs []webrtc.RTPCodecParameters) (webrtc.RTPCodecParameters, bool) {
	for _, codec := range codecs {
		if strings.HasPrefix(strings.ToLower(codec.MimeType), "audio/") {
			return codec, strings.EqualFold(codec.MimeType, mimeTypeRED)
		}
	}
	return webrtc.RTPCodecParameters{}, false
}

func codecOf(codecs []webrtc.RTPCodecParameters, mimeType string) (webrtc.RTPCodecParameters, bool) {
	for _, codec := range codecs {
		if strings.EqualFold(codec.MimeType, mimeType) {
			return codec, true
		}
	}
	return webrtc.RTPCodecParameters{}, false
}

func (d *downTrack) Unbind(webrtc.TrackLocalContext) error {
	d.mu.Lock()
	d.bound = false
	d.mu.Unlock()
	return nil
}

// setSettings takes what the subscriber asked of the track; a video it
// resumes starts again on a key frame.
func (d *downTrack) setSettings(settings trackSettings) {
	d.mu.Lock()
	d.settings = settings
	d.pause(settings.disabled, d.squeezed)
	d.mu.Unlock()
	d.source.countReceivers()
}

// pause stops or resumes sending; the lock is held. Whatever starts again
// starts on a key frame (a video) and without a gap in its numbers.
func (d *downTrack) pause(paused, squeezed bool) {
	if paused || squeezed {
		d.current = nil
	}
	d.paused, d.squeezed = paused, squeezed
}

// wantedQuality is the best quality the subscriber's settings take of the
// track's layers, OFF while it pauses it.
func (d *downTrack) wantedQuality(layers []layerShape) livekit.VideoQuality {
	d.mu.Lock()
	defer d.mu.Unlock()
	return wantedQuality(d.settings, layers)
}

// setTarget sends the track from now on at that layer, or not at all for
// want of bandwidth (nil); it says whether that pause began or ended.
func (d *downTrack) setTarget(layer *trackLayer) (squeezeChanged bool) {
	d.mu.Lock()
	defer d.mu.Unlock()
	squeezed := layer == nil
	squeezeChanged = squeezed != d.squeezed
	d.pause(d.paused, squeezed)
	if layer != nil {
		d.target = layer
	}
	return squeezeChanged
}

// keyframeLayer is the layer a key frame is wanted of: the one it is to be
// sent.
func (d *downTrack) keyframeLayer() *trackLayer {
	d.mu.Lock()
	defer d.mu.Unlock()
	if d.target != nil {
		return d.target
	}
	return d.current
}

func (d *downTrack) sentFrames() int64 {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.frames
}

func (d *downTrack) sentByteCount() int64 {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.sentBytes
}

// newestSequenceNumber is that of the newest packet sent: for sound, a count
// of the packets the stream has carried, lost ones included.
func (d *downTrack) newestSequenceNumber() uint16 {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.lastSeq
}

func (d *downTrack) write(packet *rtp.Packet, layer *trackLayer, sourceExtensions map[uint8]string) {
	d.mu.Lock()
	defer d.mu.Unlock()
	if !d.bound || !d.connected.Load() || d.paused || d.squeezed {
		return
	}
	if d.target == nil || d.source.kind == webrtc.RTPCodecTypeAudio {
		d.target = layer
	}
	if layer != d.current {
		if layer != d.target {
			return
		}
		if d.source.kind == webrtc.RTPCodecTypeVideo && !startsKeyframe(packet.Payload) {
			if time.Since(d.lastAsked) >= awaitingKeyframeRetry {
				d.lastAsked = time.Now()
				go d.source.requestKeyframe(layer) // not under the track's lock
			}
			return
		}
		d.start(layer, packet)
	}
	if int16(packet.SequenceNumber-d.anchor) < 0 {
		return // sent before the frame the stream started on
	}
	payload, ok := packet.Payload, len(packet.Payload) > 0
	if ok && d.primaryOnly {
		payload, ok = redPrimary(packet.Payload)
	}
	if !ok {
		d.seqOffset-- // the receiver sees no gap where the packet was dropped
		return
	}
	header := packet.Header
	header.SSRC, header.PayloadType = d.ssrc, d.payload
	header.Padding = false // the payload goes without the publisher's padding
	header.SequenceNumber += d.seqOffset
	header.Timestamp += d.tsOffset
	header.Extension, header.ExtensionProfile, header.Extensions = false, 0, nil
	for _, id := range packet.Header.GetExtensionIDs() {
		uri := sourceExtensions[id]
		for _, kept := range forwardedExtensions {
			if mine, ok := d.extensions[uri]; ok && uri == kept {
				_ = header.SetExtension(mine, packet.Header.GetExtension(id))
			}
		}
	}
	if d.source.kind == webrtc.RTPCodecTypeVideo {
		payload = d.renumberPictures(payload)
	}
	if d.wrapsRed {
		payload = d.wrapInRED(&header, payload)
	}
	if _, err := d.writer.WriteRTP(&header, payload); err != nil {
		return
	}
	d.sent(&header, len(payload))
}

// start makes a layer the one sent, from this packet (a video's key frame)
// on: its sequence numbers and pictures follow the last ones sent, and when
// it is another layer than the last, so do its timestamps, by the time
// passed.
func (d *downTrack) start(layer *trackLayer, packet *rtp.Packet) {
	d.current, d.anchor = layer, packet.SequenceNumber
	if d.source.kind == webrtc.RTPCodecTypeVideo && layer != d.sentLayer && len(d.source.layers) > 1 {
		logf("%s: %s is sent at %s from here", d.receiver, d.source.sid, layer.quality)
	}
	if !d.started {
		d.sentLayer = layer
		return
	}
	d.seqOffset = d.lastSeq + 1 - packet.SequenceNumber
	if descriptor, ok := parseVP8Descriptor(packet.Payload); ok && d.source.kind == webrtc.RTPCodecTypeVideo {
		if picture, has := descriptor.picture(packet.Payload); has {
			d.pictureOffset = d.lastPicture + 1 - picture
		}
		if descriptor.tl0At >= 0 {
			d.tl0Offset = d.lastTl0 + 1 - packet.Payload[descriptor.tl0At]
		}
	}
	if layer == d.sentLayer {
		return
	}
	d.sentLayer = layer
	advance := uint32(time.Since(d.lastSentAt).Seconds() * float64(d.clockRate))
	if advance == 0 {
		advance = 1
	}
	d.tsOffset = d.lastTimestamp + advance - packet.Timestamp
}

// renumberPictures writes a VP8 payload's picture id and TL0PICIDX as the
// stream numbers them, in a copy when they change; the lock is held.
func (d *downTrack) renumberPictures(payload []byte) []byte {
	descriptor, ok := parseVP8Descriptor(payload)
	if !ok {
		return payload
	}
	if d.pictureOffset != 0 || d.tl0Offset != 0 {
		d.rewritten = append(d.rewritten[:0], payload...)
		payload = d.rewritten
		if picture, has := descriptor.picture(payload); has {
			descriptor.setPicture(payload, picture+d.pictureOffset)
		}
		if descriptor.tl0At >= 0 {
			payload[descriptor.tl0At] += d.tl0Offset
		}
	}
	if picture, has := descriptor.picture(payload); has {
		d.lastPicture = picture
	}
	if descriptor.tl0At >= 0 {
		d.lastTl0 = payload[descriptor.tl0At]
	}
	return payload
}

// sent notes a packet gone out; the lock is held.
func (d *downTrack) sent(header *rtp.Header, size int) {
	now := time.Now()
	if !d.started || int16(header.SequenceNumber-d.lastSeq) > 0 {
		d.lastSeq, d.lastTimestamp = header.SequenceNumber, header.Timestamp
	}
	d.started, d.lastSentAt = true, now
	if d.source.kind == webrtc.RTPCodecTypeAudio || header.Marker {
		d.frames++
	}
	if elapsed := now.Sub(d.windowStart); elapsed >= rateWindow {
		d.bitrate = int(float64(d.windowBytes*8) / elapsed.Seconds())
		d.windowStart, d.windowBytes = now, 0
	}
	d.windowBytes += header.MarshalSize() + size
	d.sentBytes += int64(header.MarshalSize() + size)
}

// A RED packet (RFC 2198) carries up to this many packets sent before its
// own, as a LiveKit server's RED does: a loss of two in a row is repaired.
const redundantBlocks = 2

// redBlock is an Opus packet a subscriber was sent, kept to ride along in
// the RED packets after it.
type redBlock struct {
	seq       uint16
	timestamp uint32
	payload   []byte
}

// wrapInRED makes an Opus packet bound for this subscriber a RED packet: a
// header for each of the packets sent right before it whose time offset and
// length its 14 and 10 bits can carry, one for the primary, then their
// payloads, oldest first. The copies stop at a packet that never came from
// the publisher: a receiver places each copy by its place before the
// primary, and would play a copy of an earlier packet in the lost one's.
func (d *downTrack) wrapInRED(header *rtp.Header, primary []byte) []byte {
	var carried []redBlock
	expected := header.SequenceNumber - 1
	for i := len(d.redSent) - 1; i >= 0 && !d.unredundant; i-- {
		block := d.redSent[i]
		if block.seq != expected || header.Timestamp-block.timestamp >= 1<<14 || len(block.payload) >= 1<<10 {
			break
		}
		carried = append([]redBlock{block}, carried...)
		expected--
	}
	d.redSent = append(d.redSent, redBlock{header.SequenceNumber, header.Timestamp, append([]byte{}, primary...)})
	if len(d.redSent) > redundantBlocks {
		d.redSent = d.redSent[len(d.redSent)-redundantBlocks:]
	}
	opus := uint32(d.opusPayloadType)
	wrapped := make([]byte, 0, 4*len(carried)+1+len(primary)+len(carried)*len(primary))
	for _, block := range carried {
		field := uint32(0x80|opus)<<24 | (header.Timestamp-block.timestamp)<<10 | uint32(len(block.payload))
		wrapped = binary.BigEndian.AppendUint32(wrapped, field)
	}
	wrapped = append(wrapped, byte(opus))
	for _, block := range carried {
		wrapped = append(wrapped, block.payload...)
	}
	return append(wrapped, primary...)
}

func (d *downTrack) isWrappedInRED() bool {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.wrapsRed
}

func (d *downTrack) setRedundant(redundant bool) {
	d.mu.Lock()
	defer d.mu.Unlock()
	if d.unredundant == redundant && d.wrapsRed {
		logf("%s: %s goes as RED %s copies from here", d.receiver, d.source.sid, map[bool]string{true: "with",
			false: "without"}[redundant])
	}
	d.unredundant = !redundant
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

func (d *downTrack) sendingSSRC() uint32 {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.ssrc
}

// sending says whether an answer has taken the track, and whether its
// video waits for a key frame to start.
func (d *downTrack) sending() (bound, awaitingKeyframe bool) {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.bound, d.source.kind == webrtc.RTPCodecTypeVideo && d.current == nil && !d.paused && !d.squeezed
}

func (d *downTrack) isPaused() bool {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.paused
}

// layerState is what tests read of the layers a subscriber is sent: the
// quality sent now and the one to be sent ("" for none), what its settings
// take, whether its downlink squeezed it out, and the bitrate it is sent at.
func (d *downTrack) layerState(shapes []layerShape) map[string]any {
	d.mu.Lock()
	defer d.mu.Unlock()
	name := func(layer *trackLayer) string {
		if layer == nil {
			return ""
		}
		return layer.quality.String()
	}
	bitrate := d.bitrate
	if time.Since(d.lastSentAt) >= layerSilence {
		bitrate = 0
	}
	return map[string]any{"sending": name(d.current), "target": name(d.target),
		"wanted": wantedQuality(d.settings, shapes).String(), "squeezed": d.squeezed, "bitrate": bitrate}
}
