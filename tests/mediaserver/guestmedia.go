package main

import (
	"bytes"
	"errors"
	"fmt"
	"os"
	"path/filepath"
	"sync"
)

// The guests' camera and voice are prepared once at build time by
// GStreamer (VP8 and Opus, each in Ogg) and sent here as packets, so a
// guest costs almost nothing: nothing is encoded while the double runs.
const (
	guestFrameRate   = 15
	guestVideoWidth  = 640
	guestVideoHeight = 360
	opusFrameSamples = 960 // 20 ms at 48 kHz
	// The speech file's phrase: voiced for its first part, then a pause.
	speechPeriodSeconds = 6.0
	speechVoicedSeconds = 3.5
)

var (
	guestClips   = map[string][][]byte{}
	guestClipsMu sync.Mutex
)

// guestClip is the media packets of one prepared file, read once.
func guestClip(folder, name string) ([][]byte, error) {
	guestClipsMu.Lock()
	defer guestClipsMu.Unlock()
	if clip, ok := guestClips[name]; ok {
		return clip, nil
	}
	raw, err := os.ReadFile(filepath.Join(folder, name))
	if err != nil {
		return nil, err
	}
	packets, err := oggPackets(raw)
	if err != nil {
		return nil, fmt.Errorf("%s: %w", name, err)
	}
	clip := packets[:0:0]
	for _, packet := range packets {
		// Stream headers (OpusHead, OpusTags, OVP80) carry no media.
		if !bytes.HasPrefix(packet, []byte("Opus")) && !bytes.HasPrefix(packet, []byte("OVP80")) {
			clip = append(clip, packet)
		}
	}
	if len(clip) == 0 {
		return nil, fmt.Errorf("%s holds no media", name)
	}
	guestClips[name] = clip
	return clip, nil
}

// oggPackets splits an Ogg stream into its packets: each page's segment
// table tells where they end, a packet may go on into the next page.
func oggPackets(raw []byte) ([][]byte, error) {
	var packets [][]byte
	var current []byte
	for len(raw) > 0 {
		if len(raw) < 27 || !bytes.Equal(raw[:4], []byte("OggS")) {
			return nil, errors.New("not an Ogg page")
		}
		segments := int(raw[26])
		if len(raw) < 27+segments {
			return nil, errors.New("a page's segment table is cut short")
		}
		table := raw[27 : 27+segments]
		body := raw[27+segments:]
		for _, size := range table {
			if len(body) < int(size) {
				return nil, errors.New("a page's body is cut short")
			}
			current = append(current, body[:size]...)
			body = body[size:]
			if size < 255 {
				packets = append(packets, current)
				current = nil
			}
		}
		raw = body
	}
	return packets, nil
}
