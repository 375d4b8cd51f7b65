package main

import (
	"math"
	"sync"
	"time"

	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// How a subscriber's layers follow its downlink.
const (
	allocationInterval = 500 * time.Millisecond
	// The path is congested when the feedback shows more than this share
	// of what was sent lost (the share at which Google's congestion control
	// lowers its estimate), or when the delay-based estimate fell, which it
	// does only on finding the path overused, below this share of what is
	// sent. An estimate merely below what is sent tells nothing: it grows
	// from what arrives, and a downlink sent little (sound alone, with its
	// RED copies) keeps it there.
	congestedLoss   = 0.1
	congestionShare = 0.95
	// A reaction to congestion is given this long to take effect (a layer
	// changes on its next key frame, the feedback follows) before the path
	// is judged again; so is a connection that has just come up, whose
	// first packets may go before it can carry them, and so is each step
	// up after congestion.
	reactionTime = 2 * time.Second
	// After congestion the subscriber is held to a little less than what
	// arrived then, and a while later tries one layer more (or a paused
	// video again), and another each time the path took the last, until it
	// is sent all it wants; a try the path cannot take waits half as long
	// again before the next, up to the longest. These are the waits a
	// LiveKit server keeps between its probes of a deficient downlink.
	heldShare   = 0.9
	firstWait   = 5 * time.Second
	waitGrowth  = 1.5
	longestWait = 30 * time.Second
)

// downlink chooses the layer of each video a subscriber is sent, as a
// server shares a subscriber's bandwidth: what its settings ask for, within
// what the estimate from its transport-wide feedback says its path carries;
// with too little even for a video's lowest layer, the video is paused and
// the subscriber told so (stream_state_update).
type downlink struct {
	subscriber *subscriber
	estimator  *downlinkEstimator // nil: the connection gives no estimate

	mu sync.Mutex
	// What the subscriber may be sent since its path was found congested;
	// 0 while nothing holds it.
	committed int
	reactedAt time.Time
	// The highest delay-based estimate since the last reaction: one below
	// it fell.
	highest int
	tryAt   time.Time
	triedAt time.Time
	wait    time.Duration
}

// connected starts judging the path a moment from now.
func (d *downlink) connected() {
	d.mu.Lock()
	d.reactedAt = time.Now()
	d.mu.Unlock()
}

func newDownlink(s *subscriber, estimator *downlinkEstimator) *downlink {
	return &downlink{subscriber: s, estimator: estimator, wait: firstWait}
}

// feedbackGaps is how far apart the subscriber's transport-wide feedback
// came lately, in milliseconds; none where the connection gives no estimate.
func (d *downlink) feedbackGaps() []int {
	if d.estimator == nil {
		return []int{}
	}
	return d.estimator.gaps()
}

// run chooses the layers again and again until the connection closes.
func (d *downlink) run() {
	ticker := time.NewTicker(allocationInterval)
	defer ticker.Stop()
	for {
		select {
		case <-d.subscriber.done:
			return
		case <-ticker.C:
			d.allocate()
		}
	}
}

// estimate is the downlink's estimated bandwidth in bits per second.
func (d *downlink) estimate() int {
	if d.estimator == nil {
		return math.MaxInt32
	}
	return d.estimator.GetTargetBitrate()
}

// pathState is what the feedback says of the path: the share of packets
// lost since it was last judged (0 while too few were reported to judge),
// and the delay-based estimate (0 while it has none).
func (d *downlink) pathState() (loss float64, delayEstimate int) {
	if d.estimator == nil {
		return 0, 0
	}
	delayEstimate, _ = d.estimator.GetStats()["delayTargetBitrate"].(int)
	return d.estimator.takeLoss(), delayEstimate
}

// videoChoice is one video as an allocation sees it.
type videoChoice struct {
	subscription *subscription
	layers       []*trackLayer
	demand       videoDemand
}

func (d *downlink) allocate() {
	now := time.Now()
	videos, sounds, need := d.demands(now)
	loss, delayEstimate := d.pathState()
	estimate := d.estimate()
	// RED's copies take a sound's bitrate again for each; a downlink whose
	// estimate cannot carry them beside every wanted video's lowest layer is
	// sent the sound without them. A loss alone keeps them: they are what
	// repairs it.
	redundant := estimate >= need.lowest+redundantBlocks*need.red
	for _, sound := range sounds {
		sound.setRedundant(redundant)
	}
	sound := need.audio
	if redundant {
		sound += redundantBlocks * need.red
	}
	demands := make([]videoDemand, len(videos))
	for i, video := range videos {
		demands[i] = video.demand
	}
	budget, reacted := d.budget(need, pathReading{estimate, loss, delayEstimate}, sound, demands, now)
	budget -= sound
	var states []*livekit.StreamStateInfo
	lowered := false
	for i, layer := range allocate(budget, demands) {
		video := videos[i]
		if video.demand.allowed == 0 {
			continue // paused by the subscriber, or nothing flows yet
		}
		var target *trackLayer
		if layer >= 0 {
			target = video.layers[layer]
		}
		down := video.subscription.down
		// Below what the settings allow and below what is sent: the estimate
		// fell.
		lowered = lowered || (layer < min(video.demand.allowed, len(video.layers))-1 && isLower(target, down.currentLayer()))
		if down.setTarget(target) {
			state := livekit.StreamState_ACTIVE
			if target == nil {
				state = livekit.StreamState_PAUSED
			}
			states = append(states, &livekit.StreamStateInfo{ParticipantSid: video.subscription.publisherSid,
				TrackSid: down.source.sid, State: state})
		}
		if target != nil && down.currentLayer() != target {
			down.source.requestKeyframe(target)
		}
	}
	if lowered && !reacted {
		d.lowered(budget+sound, now)
	}
	if reacted || lowered {
		for _, video := range videos {
			d.subscriber.owner.server.peers.resends.closeBefore(video.subscription.down.sendingSSRC())
		}
	}
	if len(states) > 0 {
		d.subscriber.owner.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_StreamStateUpdate{
			StreamStateUpdate: &livekit.StreamStateUpdate{StreamStates: states}}})
	}
}

// need is what a subscriber's media takes, in bits per second: its audio
// (and of it, what goes as RED, whose copies take more), what it is sent
// now, and the lowest layers of the videos it wants with the audio.
type need struct {
	audio, red, sending, lowest int
}

// demands are the subscriber's videos (in a steady order) with the layers
// flowing and what its settings allow of them, its sounds, the bitrate its
// audio takes, and what it is sent now.
func (d *downlink) demands(now time.Time) (videos []videoChoice, sounds []*downTrack, n need) {
	s := d.subscriber
	s.mu.Lock()
	subscriptions := make([]*subscription, 0, len(s.subscriptions))
	for _, sid := range sortedKeys(s.subscriptions) {
		subscriptions = append(subscriptions, s.subscriptions[sid])
	}
	s.mu.Unlock()
	for _, sub := range subscriptions {
		media := sub.down.source
		media.mu.Lock()
		layers, rates := media.flowing(now)
		shapes := media.shapes()
		media.mu.Unlock()
		current := sub.down.currentLayer()
		for i, layer := range layers {
			if layer == current {
				n.sending += rates[i]
			}
		}
		if media.kind == webrtc.RTPCodecTypeAudio {
			sounds = append(sounds, sub.down)
			if !sub.down.isPaused() && len(rates) > 0 {
				n.audio += rates[0]
				n.lowest += rates[0]
				if sub.down.isWrappedInRED() {
					n.red += rates[0]
				}
			}
			continue
		}
		wanted, allowed := sub.down.wantedQuality(shapes), 0
		for allowed < len(layers) && wanted != livekit.VideoQuality_OFF && layers[allowed].quality <= wanted {
			allowed++
		}
		if allowed == 0 && wanted != livekit.VideoQuality_OFF && len(layers) > 0 {
			allowed = 1 // only better layers than it asks for flow: the lowest of them
		}
		if allowed > 0 {
			n.lowest += rates[0]
		}
		videos = append(videos, videoChoice{subscription: sub, layers: layers,
			demand: videoDemand{rates: rates, allowed: allowed}})
	}
	return videos, sounds, n
}

// pathReading is what the feedback says of a downlink: its estimate, the
// share of packets lost since it was last judged (0 while too few were
// reported to judge) and the delay-based estimate (0 while it has none),
// in bits per second.
type pathReading struct {
	estimate      int
	loss          float64
	delayEstimate int
}

// budget is what the subscriber may be sent now, sound included (sound is
// what its sound takes). Congestion (loss, or a falling delay-based
// estimate below what is sent) holds it to a little less than what arrived
// of what it was sent: its videos go down to their lowest layers, and only
// when the path cannot carry even those are they paused. From there it
// tries one step more at a time (tryMore). Nothing holding it, it is the
// estimate, and at least what is sent now and every wanted video's lowest
// layer: only congestion lowers what a subscriber is sent. It says too
// whether it reacted to congestion just now.
func (d *downlink) budget(n need, path pathReading, sound int, demands []videoDemand, now time.Time) (int, bool) {
	d.mu.Lock()
	defer d.mu.Unlock()
	fell := path.delayEstimate > 0 && path.delayEstimate < d.highest
	d.highest = max(d.highest, path.delayEstimate)
	congested := n.sending > 0 && !d.reactedAt.IsZero() && (path.loss > congestedLoss ||
		(fell && float64(path.delayEstimate) < congestionShare*float64(n.sending)))
	reacted := congested && now.Sub(d.reactedAt) >= reactionTime
	if reacted {
		arrived := int(heldShare * float64(n.sending) * (1 - path.loss))
		if path.loss <= congestedLoss {
			arrived = path.delayEstimate
		}
		// Layers go down before anything is paused; once only the lowest
		// layers are sent, a path that carries less than they take pauses
		// videos, as a server does: what the path cannot carry would only
		// fill its queue, delaying the sound behind it until the queue
		// overflows and loses it.
		if n.sending > n.lowest {
			arrived = max(arrived, n.lowest)
		}
		logf("%s: downlink congested (%.0f%% lost, delay-based estimate %d bit/s, sent %d bit/s): held to %d bit/s",
			d.subscriber.owner.identity(), path.loss*100, path.delayEstimate, n.sending, arrived)
		if !d.triedAt.IsZero() && now.Sub(d.triedAt) <= reactionTime+allocationInterval {
			d.wait = time.Duration(min(int(waitGrowth*float64(d.wait)), int(longestWait)))
		}
		d.triedAt = time.Time{}
		d.commit(arrived, now)
		d.highest = path.delayEstimate
	} else if d.committed > 0 && !now.Before(d.tryAt) {
		d.tryMore(sound, demands, now)
	}
	if d.committed > 0 {
		return d.committed, reacted
	}
	return max(path.estimate, max(n.sending, n.lowest)), reacted
}

// commit holds the subscriber to a budget, or a lower one if it is held
// already, the lock held; the next try is a wait from now.
func (d *downlink) commit(budget int, now time.Time) {
	if d.committed > 0 {
		budget = min(budget, d.committed)
	}
	d.committed, d.reactedAt, d.tryAt = budget, now, now.Add(d.wait)
}

// tryMore raises a held budget by what one more step of its videos takes
// (a better layer of one, or a paused one's lowest), as a server's probe
// that found room does; the lock is held. The next step waits until the
// path has shown it takes this one. A try that held (congestion forgets
// the last try) brings the wait after the next congestion back to the
// first; with nothing more wanted, the subscriber is held no longer.
func (d *downlink) tryMore(sound int, demands []videoDemand, now time.Time) {
	if !d.triedAt.IsZero() {
		d.wait = firstWait
	}
	step := nextStep(d.committed-sound, demands)
	if step == 0 {
		d.committed = 0
		return
	}
	d.committed += step
	d.triedAt, d.tryAt = now, now.Add(reactionTime)
}

// lowered holds the subscriber below the budget that lowered its layers
// (the estimate, or the layers' own bitrates grew past what it is held
// to), as congestion does; one held already keeps its next try.
func (d *downlink) lowered(budget int, now time.Time) {
	d.mu.Lock()
	defer d.mu.Unlock()
	if d.committed > 0 {
		d.committed = min(d.committed, budget)
		return
	}
	d.commit(budget, now)
}

// isLower says whether a target (nil: paused) is below the layer sent now.
func isLower(target, current *trackLayer) bool {
	return current != nil && (target == nil || target.quality < current.quality)
}

// currentLayer is the layer the subscriber is sent now, nil for none.
func (d *downTrack) currentLayer() *trackLayer {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.current
}
