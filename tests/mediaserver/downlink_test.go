package main

import (
	"fmt"
	"testing"
	"time"

	"github.com/pion/interceptor"
	"github.com/pion/interceptor/pkg/gcc"
	"github.com/pion/interceptor/pkg/twcc"
	"github.com/pion/rtcp"
	"github.com/pion/rtp"
	"plendix.test/livekit"
)

// How a subscriber's downlink is shared among the videos it receives, and
// what its transport-wide feedback is taken to say.

func TestADownlinkIsSharedLowestLayersFirst(t *testing.T) {
	three := []int{150, 400, 1000}
	cases := []struct {
		name    string
		budget  int
		demands []videoDemand
		chosen  string
	}{
		{"everything fits", 5000, []videoDemand{{three, 3}, {three, 3}}, "[2 2]"},
		{"the settings cap a layer", 5000, []videoDemand{{three, 1}, {three, 2}}, "[0 1]"},
		{"the lowest layers first, then better ones in turn", 1000, []videoDemand{{three, 3}, {three, 3}},
			"[1 1]"},
		{"one better layer where the rest cannot rise", 1300, []videoDemand{{three, 3}, {three, 1}}, "[2 0]"},
		{"too little for a second video", 200, []videoDemand{{three, 3}, {three, 3}}, "[0 -1]"},
		{"nothing fits", 100, []videoDemand{{three, 3}}, "[-1]"},
		{"a paused video takes nothing", 1000, []videoDemand{{three, 0}, {three, 3}}, "[-1 2]"},
		{"a one-layer video", 300, []videoDemand{{[]int{250}, 3}}, "[0]"},
	}
	for _, c := range cases {
		if chosen := fmt.Sprint(allocate(c.budget, c.demands)); chosen != c.chosen {
			t.Errorf("%s: chose %s, want %s", c.name, chosen, c.chosen)
		}
	}
}

// What a congested downlink is held to: its videos go down to their lowest
// layers first, and once only those are sent, a path that carries less than
// they take pauses them rather than fill its queue (a full queue delays the
// sound behind the video until it overflows and loses it).
func TestACongestedDownlinkIsHeldToWhatItsPathCarries(t *testing.T) {
	// 40 kbit/s of audio; the lowest layers with it take 190 kbit/s.
	lowest, lost := 190_000, 0.3
	cases := []struct {
		name          string
		need          need
		loss          float64
		delayEstimate int
		held          int
	}{
		{"better layers go down to the lowest first", need{audio: 40_000, sending: 600_000, lowest: 190_000}, 0,
			100_000, 190_000},
		{"the lowest layers on a path that carries them", need{audio: 40_000, sending: 190_000, lowest: 190_000}, 0,
			170_000, 170_000},
		{"the lowest layers on a path that carries less", need{audio: 40_000, sending: 190_000, lowest: 190_000}, 0,
			110_000, 110_000},
		{"the lowest layers lost on the way", need{audio: 40_000, sending: lowest, lowest: lowest}, lost, 0,
			int(heldShare * float64(lowest) * (1 - lost))},
	}
	for _, c := range cases {
		owner := &client{participant: &participant{identity: "bob"}}
		d := newDownlink(&subscriber{owner: owner}, nil)
		d.connected()
		budget, reacted := d.budget(c.need, 1_000_000, c.loss, c.delayEstimate, time.Now().Add(reactionTime))
		if !reacted || budget != c.held {
			t.Errorf("%s: held to %d (reacted %v), want %d", c.name, budget, reacted, c.held)
		}
	}
}

func TestAViewIsServedByTheSmallestLayerThatCoversIt(t *testing.T) {
	layers := []layerShape{{livekit.VideoQuality_LOW, 180}, {livekit.VideoQuality_MEDIUM, 360},
		{livekit.VideoQuality_HIGH, 720}}
	cases := []struct {
		settings trackSettings
		wanted   livekit.VideoQuality
	}{
		{trackSettings{}, livekit.VideoQuality_HIGH},
		{trackSettings{given: true, width: 160, height: 90}, livekit.VideoQuality_LOW},
		{trackSettings{given: true, width: 356, height: 200}, livekit.VideoQuality_LOW}, // a tenth above
		{trackSettings{given: true, width: 400, height: 225}, livekit.VideoQuality_MEDIUM},
		{trackSettings{given: true, width: 1920, height: 1080}, livekit.VideoQuality_HIGH},
		{trackSettings{given: true, quality: livekit.VideoQuality_MEDIUM}, livekit.VideoQuality_MEDIUM},
		{trackSettings{given: true, disabled: true, width: 1280, height: 720}, livekit.VideoQuality_OFF},
	}
	for _, c := range cases {
		if wanted := wantedQuality(c.settings, layers); wanted != c.wanted {
			t.Errorf("%+v: %v, want %v", c.settings, wanted, c.wanted)
		}
	}
}

// A transport-wide report's last status-vector chunk holds more symbols
// than it reports packets; the padding must not count as packets lost
// while packets sent after those reported are still on their way.
func TestFeedbackPaddingIsNotTakenForLoss(t *testing.T) {
	const extension = 3
	estimator, err := gcc.NewSendSideBWE(gcc.SendSideBWEPacer(gcc.NewNoOpPacer()))
	if err != nil {
		t.Fatal(err)
	}
	ours := &downlinkEstimator{BandwidthEstimator: estimator}
	info := &interceptor.StreamInfo{SSRC: 5, RTPHeaderExtensions: []interceptor.RTPHeaderExtension{
		{URI: "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", ID: extension}}}
	writer := ours.AddStream(info, interceptor.RTPWriterFunc(func(_ *rtp.Header, payload []byte,
		_ interceptor.Attributes) (int, error) {
		return len(payload), nil
	}))
	recorder := twcc.NewRecorder(1)
	// Arrivals alternately close together and far apart, so that reports
	// mix small and large delays and take status-vector chunks.
	arrival := int64(0)
	padded := 0
	for sequence := uint16(0); sequence < 60; sequence++ {
		header := &rtp.Header{Version: 2, SSRC: 5, SequenceNumber: sequence}
		number, _ := (&rtp.TransportCCExtension{TransportSequence: sequence}).Marshal()
		_ = header.SetExtension(extension, number)
		_, _ = writer.Write(header, make([]byte, 500), nil)
		// Three packets a report, each report built while the next three
		// are already sent.
		if sequence%3 == 2 && sequence >= 5 {
			// As the report reaches the double: in bytes, its chunks whole.
			raw, _ := rtcp.Marshal(recorder.BuildFeedbackPacket())
			report, err := rtcp.Unmarshal(raw)
			if err != nil {
				t.Fatal(err)
			}
			padded += symbolsBeyondCount(report)
			_ = ours.WriteRTCP(report, nil)
			if beyond := symbolsBeyondCount(report); beyond != 0 {
				t.Fatalf("%d symbols beyond the packets reported reach the estimator", beyond)
			}
		}
		if sequence >= 3 {
			arrival += 1000 + int64(sequence%2)*70_000
			recorder.Record(5, sequence-3, arrival)
		}
	}
	if padded == 0 {
		t.Fatal("no report was padded: the case is not made")
	}
	if ours.missed != 0 {
		t.Errorf("%d of the %d packets reported taken for lost", ours.missed, ours.reported)
	}
}

func symbolsBeyondCount(report []rtcp.Packet) int {
	beyond := 0
	for _, packet := range report {
		feedback, ok := packet.(*rtcp.TransportLayerCC)
		if !ok {
			continue
		}
		symbols := 0
		for _, chunk := range feedback.PacketChunks {
			switch chunk := chunk.(type) {
			case *rtcp.RunLengthChunk:
				symbols += int(chunk.RunLength)
			case *rtcp.StatusVectorChunk:
				symbols += len(chunk.SymbolList)
			}
		}
		beyond += symbols - int(feedback.PacketStatusCount)
	}
	return beyond
}
