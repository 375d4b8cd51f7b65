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
		d := newDownlink(&subscriber{owner: &client{participant: &participant{identity: "bob"}}}, nil)
		d.connected()
		start := time.Now()
		d.budget(c.need, pathReading{1_000_000, 0, 1_000_000}, c.need.audio, nil, start)
		budget, reacted := d.budget(c.need, pathReading{1_000_000, c.loss, c.delayEstimate}, c.need.audio, nil,
			start.Add(reactionTime))
		if !reacted || budget != c.held {
			t.Errorf("%s: held to %d (reacted %v), want %d", c.name, budget, reacted, c.held)
		}
	}
}

// A subscriber sent a camera's three layers and a voice, allocated every
// half second as the double does, while its path's estimate does what a
// script says.
type downlinkRun struct {
	d       *downlink
	now     time.Time
	demands []videoDemand
	voice   int
	chosen  int // the camera's layer, -1 paused
}

func newDownlinkRun() *downlinkRun {
	d := newDownlink(&subscriber{owner: &client{participant: &participant{identity: "bob"}}}, nil)
	d.connected()
	return &downlinkRun{d: d, now: time.Now(), voice: 40_000, chosen: 2,
		demands: []videoDemand{{rates: []int{69_000, 124_000, 345_000}, allowed: 3}}}
}

// step allocates once with the path's reading; it says whether the double
// reacted to congestion.
func (r *downlinkRun) step(delayEstimate int) bool {
	r.now = r.now.Add(allocationInterval)
	n := need{audio: r.voice, lowest: r.voice + r.demands[0].rates[0], sending: r.voice}
	if r.chosen >= 0 {
		n.sending += r.demands[0].rates[r.chosen]
	}
	budget, reacted := r.d.budget(n, pathReading{delayEstimate, 0, delayEstimate}, r.voice, r.demands, r.now)
	r.chosen = allocate(budget-r.voice, r.demands)[0]
	return reacted
}

// A downlink whose estimate stays below what its sound and RED copies take,
// without ever falling, is not congested: the estimate grows from what
// arrives, and a subscriber sent little keeps it low. Read as congestion,
// it held the subscriber below its camera's lowest layer for good.
func TestAnEstimateBelowWhatIsSentIsNoCongestionUntilItFalls(t *testing.T) {
	run := newDownlinkRun()
	run.voice = 120_000 // a voice with two RED copies
	for i := 0; i < 40; i++ {
		if run.step(35_000) {
			t.Fatalf("congestion read at %d ms from a steady estimate", i*500)
		}
	}
	if run.chosen != 2 {
		t.Errorf("the camera is sent its layer %d, want the full one", run.chosen)
	}
}

// A path narrowed for a while and opened again: the falling estimate brings
// the camera down to its lowest layer or pauses it, and once the path takes
// more, the double tries a step more a while after the last congestion and
// another each time the path took the last, so the camera is back at its
// full layer within seconds, as a LiveKit server's probes bring it back.
// Holds that doubled with each congestion kept a downlink congested twice
// in a call below its lowest layer for 16 s and more.
func TestACongestedDownlinkClimbsBackOnceItsPathOpens(t *testing.T) {
	for _, narrowed := range []int{100_000, 60_000} {
		run := newDownlinkRun()
		for i := 0; i < 10; i++ {
			run.step(2_000_000)
		}
		// Congestion at the start of the call, then again as the path narrows.
		estimate := 2_000_000
		for i := 0; i < 14; i++ {
			estimate = max(narrowed, estimate*8/10)
			run.step(estimate)
		}
		lastCongestion := run.now
		for i := 0; i < 12; i++ {
			if run.step(narrowed - i) {
				lastCongestion = run.now
			}
		}
		if run.chosen > 0 {
			t.Errorf("narrowed to %d bit/s: the camera kept its layer %d", narrowed, run.chosen)
		}
		opened := run.now
		var firstTry, full time.Time
		for i := 0; i < 40 && full.IsZero(); i++ {
			before := run.chosen
			run.step(600_000)
			if run.chosen > before && firstTry.IsZero() {
				firstTry = run.now
			}
			if run.chosen == 2 {
				full = run.now
			}
		}
		if firstTry.Sub(lastCongestion) < firstWait {
			t.Errorf("narrowed to %d bit/s: tried more %v after the last congestion", narrowed,
				firstTry.Sub(lastCongestion))
		}
		if full.IsZero() || full.Sub(opened) > firstWait+3*reactionTime {
			t.Errorf("narrowed to %d bit/s: the full layer %v after the path opened", narrowed, full.Sub(opened))
		}
	}
}

// On a path that stays narrow, each try finds congestion again, and the
// double waits half as long again before the next, up to the longest wait.
func TestTriesThatFindCongestionWaitLongerEachTime(t *testing.T) {
	run := newDownlinkRun()
	for i := 0; i < 10; i++ {
		run.step(2_000_000)
	}
	// The path carries the voice and no video: whatever video is sent
	// overruns it, and the estimate falls.
	const capacity = 100_000
	estimate := 2_000_000
	var reactions []time.Time
	for i := 0; i < 600; i++ {
		if run.chosen >= 0 {
			estimate = min(estimate, capacity) - 5_000
		} else {
			estimate = min(estimate+2_000, capacity)
		}
		if run.step(estimate) {
			reactions = append(reactions, run.now)
		}
	}
	var gaps []time.Duration
	for i := 1; i < len(reactions); i++ {
		gaps = append(gaps, reactions[i].Sub(reactions[i-1]).Round(time.Second))
	}
	if len(gaps) < 6 {
		t.Fatalf("congestion found at %v", gaps)
	}
	for i := 2; i < len(gaps); i++ {
		if gaps[i] < gaps[i-1] || gaps[i] > longestWait+reactionTime+time.Second {
			t.Errorf("gaps between congestions %v: each try should wait longer, at most %v", gaps, longestWait)
			break
		}
	}
	if last := gaps[len(gaps)-1]; last < longestWait {
		t.Errorf("gaps between congestions %v never reach the longest wait", gaps)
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
