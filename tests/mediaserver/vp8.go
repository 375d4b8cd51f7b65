package main

import "encoding/binary"

// What the double reads and rewrites of a VP8 packet (RFC 7741): its
// payload descriptor, whether it opens a key frame and the key frame's size.

// vp8Descriptor is where a packet's payload descriptor keeps what a switch
// of layers rewrites: the picture id (7 or 15 bits) and the index of the
// base temporal layer's frames (TL0PICIDX); -1 where the packet has none.
type vp8Descriptor struct {
	pictureAt   int
	pictureBits int
	tl0At       int
	size        int // the descriptor's length; the VP8 payload follows
	startsFrame bool
}

func parseVP8Descriptor(payload []byte) (vp8Descriptor, bool) {
	d := vp8Descriptor{pictureAt: -1, tl0At: -1, size: 1}
	if len(payload) < 1 {
		return d, false
	}
	d.startsFrame = payload[0]&0x10 != 0 && payload[0]&0x07 == 0
	if payload[0]&0x80 == 0 { // no extended control bits
		return d, len(payload) > d.size
	}
	if len(payload) < 2 {
		return d, false
	}
	extension := payload[1]
	d.size = 2
	if extension&0x80 != 0 { // picture id
		if len(payload) <= d.size {
			return d, false
		}
		d.pictureAt, d.pictureBits = d.size, 7
		if payload[d.size]&0x80 != 0 {
			d.pictureBits = 15
			d.size++
		}
		d.size++
	}
	if extension&0x40 != 0 { // TL0PICIDX
		d.tl0At = d.size
		d.size++
	}
	if extension&0x30 != 0 { // TID and KEYIDX share a byte
		d.size++
	}
	return d, len(payload) > d.size
}

// picture is the descriptor's picture id, and whether it has one.
func (d vp8Descriptor) picture(payload []byte) (uint16, bool) {
	switch {
	case d.pictureAt < 0:
		return 0, false
	case d.pictureBits == 15:
		return binary.BigEndian.Uint16(payload[d.pictureAt:]) & 0x7fff, true
	}
	return uint16(payload[d.pictureAt] & 0x7f), true
}

func (d vp8Descriptor) setPicture(payload []byte, picture uint16) {
	if d.pictureBits == 15 {
		binary.BigEndian.PutUint16(payload[d.pictureAt:], 0x8000|picture&0x7fff)
	} else {
		payload[d.pictureAt] = byte(picture & 0x7f)
	}
}

// startsKeyframe says whether a VP8 packet opens a key frame: the payload
// descriptor starts the first partition and the frame header's P bit is 0.
func startsKeyframe(payload []byte) bool {
	d, ok := parseVP8Descriptor(payload)
	return ok && d.startsFrame && payload[d.size]&0x01 == 0
}

// keyframeSize is the picture size a key frame's first packet gives.
func keyframeSize(payload []byte) (width, height uint32, ok bool) {
	d, ok := parseVP8Descriptor(payload)
	if !ok || !d.startsFrame {
		return 0, 0, false
	}
	header := payload[d.size:]
	if len(header) < 10 || header[0]&0x01 != 0 || header[3] != 0x9d || header[4] != 0x01 || header[5] != 0x2a {
		return 0, 0, false
	}
	return uint32(binary.LittleEndian.Uint16(header[6:]) & 0x3fff),
		uint32(binary.LittleEndian.Uint16(header[8:]) & 0x3fff), true
}
