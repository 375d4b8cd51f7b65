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
	// lowers its estimate), or the delay-based estimate below this share of
	// what is sent.
	congestedLoss   = 0.1
	congestionShare = 0.95
	// A reaction to congestion is given this long to take effect (a layer
	// changes on its next key frame, the feedback follows) before the path
	// is judged again; so is a connection that has just come up, whose
	// first packets may go before it can carry them.
	reactionTime = 2 * time.Second
	// After congestion the subscriber is held to a little less than what
	// arrived then, first for this long, twice as long for each congestion
	// that follows a hold, up to the longest; a downlink long without
	// congestion starts afresh. The estimate climbs while the path carries
	// less than it could, so only a try at more tells whether more fits:
	// the holds keep such tries rare on a path that cannot take them.
	heldShare     = 0.9
	firstHold     = 8 * time.Second
	longestHold   = 64 * time.Second
	holdForgotten = 2 * time.Minute
)

// downlink chooses the layer of each video a subscriber is sent, as a
// server shares a subscriber's bandwidth: what its settings ask for, within
// what the estimate from its transport-wide feedback says its path carries;
// with too little even for a video's lowest layer, the video is paused and
// the subscriber told so (stream_state_update).
type downlink struct {
	subscriber *subscriber
	estimator  *downlinkEstimator // nil: the connection gives no estimate

	mu             sync.Mutex
	ceiling        int
	holdUntil      time.Time
	hold           time.Duration
	reactedAt      time.Time
	lastCongestion time.Time
}

// connected starts judging the path a moment from now.
func (d *downlink) connected() {
	d.mu.Lock()
	d.reactedAt = time.Now()
	d.mu.Unlock()
}

func newDownlink(s *subscriber, estimator *downlinkEstimator) *downlink {
	return &downlink{subscriber: s, estimator: estimator, hold: firstHold}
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
	budget, reacted := d.budget(need, estimate, loss, delayEstimate, now)
	// RED's copies take a sound's bitrate again for each; a downlink whose
	// estimate cannot carry them beside every wanted video's lowest layer is
	// sent the sound without them. A loss alone keeps them: they are what
	// repairs it.
	redundant := estimate >= need.lowest+redundantBlocks*need.red
	for _, sound := range sounds {
		sound.setRedundant(redundant)
	}
	budget -= need.audio
	if redundant {
		budget -= redundantBlocks * need.red
	}
	demands := make([]videoDemand, len(videos))
	for i, video := range videos {
		demands[i] = video.demand
	}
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
		d.lowered(budget+need.audio, now)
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

// budget is what the subscriber may be sent now. Congestion (loss, or a
// delay-based estimate below what is sent) holds it to a little less than
// what arrived of what it was sent: its videos go down to their lowest
// layers, and only when the path cannot carry even those are they paused.
// Between holds it is the estimate, and at least every wanted video's
// lowest layer, so that a paused video is tried again. It says too whether
// it reacted to congestion just now.
func (d *downlink) budget(n need, estimate int, loss float64, delayEstimate int, now time.Time) (int, bool) {
	d.mu.Lock()
	defer d.mu.Unlock()
	held := now.Before(d.holdUntil)
	congested := n.sending > 0 && !d.reactedAt.IsZero() &&
		(loss > congestedLoss || (delayEstimate > 0 && float64(delayEstimate) < congestionShare*float64(n.sending)))
	reacted := congested && now.Sub(d.reactedAt) >= reactionTime
	if reacted {
		arrived := int(heldShare * float64(n.sending) * (1 - loss))
		if loss <= congestedLoss {
			arrived = delayEstimate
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
			d.subscriber.owner.identity(), loss*100, delayEstimate, n.sending, arrived)
		d.holdTo(arrived, now)
		held = true
	}
	if congested {
		d.lastCongestion = now
	}
	if held {
		return d.ceiling, reacted
	}
	return max(estimate, n.lowest), reacted
}

// holdTo holds the subscriber below a ceiling, or a lower one if it is held
// already; the lock is held. A hold that follows another is twice as long.
func (d *downlink) holdTo(ceiling int, now time.Time) {
	d.reactedAt = now
	if now.Before(d.holdUntil) {
		d.ceiling = min(d.ceiling, ceiling)
		return
	}
	if now.Sub(d.lastCongestion) > holdForgotten {
		d.hold = firstHold
	}
	d.ceiling, d.holdUntil = ceiling, now.Add(d.hold)
	d.hold = time.Duration(min(int(2*d.hold), int(longestHold)))
	d.lastCongestion = now
}

// lowered holds the subscriber below the budget that lowered its layers
// (the estimate fell), as congestion does.
func (d *downlink) lowered(budget int, now time.Time) {
	d.mu.Lock()
	defer d.mu.Unlock()
	d.holdTo(budget, now)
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
