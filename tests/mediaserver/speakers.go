package main

import (
	"math"
	"sync"
	"time"

	"github.com/pion/rtp"
	"plendix.test/livekit"
)

// Active speakers come from the audio itself, as a LiveKit server finds
// them: each publisher's ssrc-audio-level extension, judged over a short
// window; only changes are sent, as speakers_changed deltas, and to whoever
// subscribes to someone speaking, that they are.
const (
	speakerWindow = 500 * time.Millisecond
	// Louder than this many -dBov counts as speaking.
	speakingLevel = 35
)

type speakerState struct {
	mu          sync.Mutex
	windowStart time.Time
	packets     int
	loud        int
	linear      float64
	active      bool
}

// speakerDetector watches one audio track's levels and tells the room when
// its publisher starts or stops speaking. A track without the extension is
// never heard as speaking, as on a real server.
func (r *room) speakerDetector(p *participant, extensionID uint8) func(*rtp.Packet) {
	if extensionID == 0 {
		return nil
	}
	state := &speakerState{windowStart: time.Now()}
	return func(packet *rtp.Packet) {
		extension := packet.Header.GetExtension(extensionID)
		if len(extension) == 0 {
			return
		}
		if active, level, changed := state.take(extension[0]&0x7f, time.Now()); changed {
			go r.announceSpeaker(p, active, level)
		}
	}
}

// take counts one packet's level and, at the end of a window, says whether
// the speaking state changed.
func (s *speakerState) take(level byte, now time.Time) (active bool, linear float32, changed bool) {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.packets++
	if level < speakingLevel {
		s.loud++
	}
	s.linear += math.Pow(10, -float64(level)/20)
	if now.Sub(s.windowStart) < speakerWindow {
		return s.active, 0, false
	}
	active = s.loud*2 > s.packets
	linear = float32(s.linear / float64(s.packets))
	changed = active != s.active
	s.active, s.windowStart, s.packets, s.loud, s.linear = active, now, 0, 0, 0
	return active, linear, changed
}

func (r *room) announceSpeaker(p *participant, active bool, level float32) {
	p.server.mu.Lock()
	defer p.server.mu.Unlock()
	if r.find(p.identity) != p {
		return
	}
	if !active {
		level = 0
	}
	speaker := &livekit.SpeakerInfo{Sid: p.sid, Level: level, Active: active}
	p.speaking = nil
	if active {
		p.speaking = speaker
	}
	r.broadcast(speakersChanged(speaker), nil)
}
