package main

import (
	"sync"
	"time"

	"github.com/pion/interceptor"
	"github.com/pion/interceptor/pkg/cc"
	"github.com/pion/rtcp"
)

// downlinkEstimator is Google's congestion control (pion's) fed by a
// subscriber's transport-wide feedback, which it also reads itself for the
// share of packets the subscriber reports lost.
type downlinkEstimator struct {
	cc.BandwidthEstimator

	mu               sync.Mutex
	reported, missed int
	lastFeedback     time.Time
	feedbackGaps     []int // milliseconds between feedback messages, the newest last
}

// feedbackGapsKept bounds the gaps kept: some seconds of feedback.
const feedbackGapsKept = 200

func (e *downlinkEstimator) WriteRTCP(packets []rtcp.Packet, attributes interceptor.Attributes) error {
	for _, packet := range packets {
		if feedback, ok := packet.(*rtcp.TransportLayerCC); ok {
			trimPadding(feedback)
			e.count(feedback)
			e.noteArrival(time.Now())
		}
	}
	return e.BandwidthEstimator.WriteRTCP(packets, attributes)
}

// lossSample is how many reported packets the share lost is judged over.
// Over fewer, loss at random looks like congestion by chance: at 5 % and
// the packets of half a second of a call, one look in twelve finds over a
// tenth lost; over this many, one in thousands.
const lossSample = 250

// takeLoss is the share of the packets reported since it was last taken
// that were lost, once lossSample packets were reported; until then it is
// 0 and the count goes on.
func (e *downlinkEstimator) takeLoss() float64 {
	e.mu.Lock()
	defer e.mu.Unlock()
	if e.reported < lossSample {
		return 0
	}
	loss := float64(e.missed) / float64(e.reported)
	e.reported, e.missed = 0, 0
	return loss
}

func (e *downlinkEstimator) count(feedback *rtcp.TransportLayerCC) {
	reported, missed := 0, 0
	for _, chunk := range feedback.PacketChunks {
		switch chunk := chunk.(type) {
		case *rtcp.RunLengthChunk:
			reported += int(chunk.RunLength)
			if chunk.PacketStatusSymbol == rtcp.TypeTCCPacketNotReceived {
				missed += int(chunk.RunLength)
			}
		case *rtcp.StatusVectorChunk:
			reported += len(chunk.SymbolList)
			for _, symbol := range chunk.SymbolList {
				if symbol == rtcp.TypeTCCPacketNotReceived {
					missed++
				}
			}
		}
	}
	e.mu.Lock()
	e.reported += reported
	e.missed += missed
	e.mu.Unlock()
}

// trimPadding drops the padding symbols of a feedback's last status-vector
// chunk: a chunk holds 7 or 14 symbols whatever the packets it reports, and
// pion's estimator (interceptor 0.1.12) counts those past the feedback's
// packet count as packets lost when their numbers were sent already, still
// on their way. At a few packets per report (a low layer alone) that made a
// loss-free path look mostly lost. The trim can go once the estimator stops
// at the packet count itself.
func trimPadding(feedback *rtcp.TransportLayerCC) {
	left := int(feedback.PacketStatusCount)
	for i, chunk := range feedback.PacketChunks {
		switch chunk := chunk.(type) {
		case *rtcp.RunLengthChunk:
			left -= int(chunk.RunLength)
		case *rtcp.StatusVectorChunk:
			if len(chunk.SymbolList) > left {
				trimmed := *chunk
				trimmed.SymbolList = chunk.SymbolList[:max(left, 0)]
				feedback.PacketChunks[i] = &trimmed
			}
			left -= len(chunk.SymbolList)
		}
	}
}

func (e *downlinkEstimator) noteArrival(now time.Time) {
	e.mu.Lock()
	defer e.mu.Unlock()
	if !e.lastFeedback.IsZero() {
		e.feedbackGaps = append(e.feedbackGaps, int(now.Sub(e.lastFeedback).Milliseconds()))
		if len(e.feedbackGaps) > feedbackGapsKept {
			e.feedbackGaps = e.feedbackGaps[1:]
		}
	}
	e.lastFeedback = now
}

// gaps is how far apart the subscriber's feedback messages came, in
// milliseconds, the newest last.
func (e *downlinkEstimator) gaps() []int {
	e.mu.Lock()
	defer e.mu.Unlock()
	return append([]int{}, e.feedbackGaps...)
}
