package main

import (
	"errors"
	"fmt"
	"sort"
	"sync"
	"sync/atomic"
	"time"

	"github.com/pion/rtcp"
	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// How long a subscriber offer may stay unanswered on a connection that is
// up before the double gives up on the negotiation, as a server does.
const defaultNegotiationPatience = 15 * time.Second

// subscription is one published track sent on one subscriber connection.
type subscription struct {
	publisherSid string
	down         *downTrack
	sender       *webrtc.RTPSender
	settings     map[string]any // what the client last asked for in track_setting
}

// subscriber is the connection the double offers a client: the data
// channels and one sendonly m-line per subscribed track, one offer
// outstanding at a time.
type subscriber struct {
	owner    *client
	pc       *webrtc.PeerConnection
	channels map[string]*webrtc.DataChannel
	downlink *downlink

	mu            sync.Mutex
	subscriptions map[string]*subscription // by track sid
	offerID       uint32
	answered      chan struct{} // closed once the outstanding offer is answered; nil when none is
	negotiating   bool
	dirty         bool // changes made while an offer was out
	closed        bool
	done          chan struct{} // closed with the connection
	connected     atomic.Bool
	iceRestart    bool // the next offer restarts ICE
}

func newSubscriber(owner *client) (*subscriber, error) {
	pc, estimator, err := owner.server.peers.newSubscriberPeer()
	if err != nil {
		return nil, err
	}
	s := &subscriber{owner: owner, pc: pc, channels: map[string]*webrtc.DataChannel{},
		subscriptions: map[string]*subscription{}, done: make(chan struct{})}
	s.downlink = newDownlink(s, estimator)
	ordered, unordered, noRetransmits := true, false, uint16(0)
	for label, options := range map[string]*webrtc.DataChannelInit{
		"_reliable": {Ordered: &ordered},
		"_lossy":    {Ordered: &unordered, MaxRetransmits: &noRetransmits},
	} {
		channel, err := pc.CreateDataChannel(label, options)
		if err != nil {
			pc.Close()
			return nil, err
		}
		s.channels[label] = channel
	}
	s.channels["_reliable"].OnOpen(owner.greetedByGuests)
	pc.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		logf("%s: subscriber connection %s", owner.identity(), state)
		s.connected.Store(state == webrtc.PeerConnectionStateConnected)
		if state == webrtc.PeerConnectionStateConnected {
			s.downlink.connected()
			s.askKeyframes()
		}
	})
	go s.downlink.run()
	return s, nil
}

// add sends a published track on this connection. A receiver that starts
// now decodes from a key frame, so the publisher is asked for one once the
// connection is up.
func (s *subscriber) add(publisherSid string, media *publishedTrack) {
	s.mu.Lock()
	if _, ok := s.subscriptions[media.sid]; ok || s.closed {
		s.mu.Unlock()
		return
	}
	down := media.newDownTrack(s.owner.identity(), &s.connected)
	sender, err := s.send(down)
	if err != nil {
		s.mu.Unlock()
		media.detach(down)
		logf("%s: cannot send %s: %v", s.owner.identity(), media.sid, err)
		return
	}
	s.subscriptions[media.sid] = &subscription{publisherSid: publisherSid, down: down, sender: sender}
	s.mu.Unlock()
	go readFeedback(sender, down)
	s.downlink.allocate()
	s.negotiate()
	media.requestKeyframe(down.keyframeLayer())
}

// send puts a track on an m-line: one a departed track left inactive is
// used again, as a server reuses its m-lines, else a new sendonly one.
func (s *subscriber) send(down *downTrack) (*webrtc.RTPSender, error) {
	for _, transceiver := range s.pc.GetTransceivers() {
		if transceiver.Sender() == nil && transceiver.Kind() == down.Kind() &&
			transceiver.Direction() == webrtc.RTPTransceiverDirectionInactive {
			return s.pc.AddTrack(down)
		}
	}
	transceiver, err := s.pc.AddTransceiverFromTrack(down, webrtc.RTPTransceiverInit{
		Direction: webrtc.RTPTransceiverDirectionSendonly})
	if err != nil {
		return nil, err
	}
	return transceiver.Sender(), nil
}

// readFeedback passes a subscriber's key-frame requests to the publisher;
// reading also lets the interceptors answer NACKs, take reports and
// estimate the downlink from transport-wide feedback.
func readFeedback(sender *webrtc.RTPSender, down *downTrack) {
	for {
		packets, _, err := sender.ReadRTCP()
		if err != nil {
			return
		}
		for _, packet := range packets {
			switch packet.(type) {
			case *rtcp.PictureLossIndication, *rtcp.FullIntraRequest:
				down.source.requestKeyframe(down.keyframeLayer())
			}
		}
	}
}

func (s *subscriber) remove(trackSid string) {
	s.mu.Lock()
	sub, ok := s.subscriptions[trackSid]
	delete(s.subscriptions, trackSid)
	s.mu.Unlock()
	if !ok {
		return
	}
	sub.down.source.detach(sub.down)
	if err := s.pc.RemoveTrack(sub.sender); err != nil {
		logf("%s: removing %s: %v", s.owner.identity(), trackSid, err)
	}
	s.negotiate()
}

// setting records a track_setting and pauses or resumes sending the track
// without renegotiating. A resumed video needs a key frame, so the publisher
// is asked for one, as a real server does.
func (s *subscriber) setting(trackSid string, request *livekit.UpdateTrackSettings) {
	s.mu.Lock()
	sub, ok := s.subscriptions[trackSid]
	if ok {
		sub.settings = map[string]any{"disabled": request.Disabled, "width": request.Width,
			"height": request.Height, "fps": request.Fps, "quality": request.Quality.Number()}
	}
	s.mu.Unlock()
	if !ok {
		return
	}
	wasPaused := sub.down.isPaused()
	sub.down.setSettings(settingsOf(request))
	s.downlink.allocate()
	if wasPaused && !request.Disabled {
		logf("%s: forwards %s again", s.owner.identity(), trackSid)
		sub.down.source.requestKeyframe(sub.down.keyframeLayer())
	}
}

// lose loses the next count packets of a track on their way to this
// subscriber, after the retransmission buffer has them.
func (s *subscriber) lose(trackSid string, count int) bool {
	s.mu.Lock()
	sub, ok := s.subscriptions[trackSid]
	s.mu.Unlock()
	if ok {
		s.owner.server.peers.loss.lose(sub.down.sendingSSRC(), count)
	}
	return ok
}

func (s *subscriber) askKeyframes() {
	s.mu.Lock()
	defer s.mu.Unlock()
	for _, sub := range s.subscriptions {
		sub.down.source.requestKeyframe(sub.down.keyframeLayer())
	}
}

func (s *subscriber) deliver(label string, raw []byte) {
	if channel := s.channels[label]; channel != nil && channel.ReadyState() == webrtc.DataChannelStateOpen {
		_ = channel.Send(raw)
	}
}

// negotiate keeps one offer outstanding; changes made meanwhile fold into
// one more offer once the answer is in.
func (s *subscriber) negotiate() {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.closed {
		return
	}
	if s.negotiating {
		s.dirty = true
		return
	}
	s.negotiating = true
	go s.negotiateUntilSettled()
}

func (s *subscriber) negotiateUntilSettled() {
	for {
		s.mu.Lock()
		s.dirty = false
		s.mu.Unlock()
		answered, err := s.offer()
		if err == nil {
			err = s.awaitAnswer(answered)
		}
		if err != nil {
			logf("%s: subscriber negotiation stopped: %v", s.owner.identity(), err)
		}
		s.mu.Lock()
		if err != nil || !s.dirty || s.closed {
			s.negotiating = false
			s.mu.Unlock()
			return
		}
		s.mu.Unlock()
	}
}

// awaitAnswer waits for the client's answer to an offer. A connection that
// is up but whose renegotiation stays unanswered is stuck: no later offer can
// follow one left open, so the client is asked to join afresh, as a server
// does. A client still connecting may answer late, and is waited for.
func (s *subscriber) awaitAnswer(answered <-chan struct{}) error {
	patience := s.owner.server.negotiationPatience
	for {
		select {
		case <-answered:
			return nil
		case <-s.done:
			return errors.New("the connection closed")
		case <-time.After(patience):
		}
		if s.pc.ConnectionState() == webrtc.PeerConnectionStateConnected {
			s.owner.rejoinAfresh()
			return fmt.Errorf("the offer was left unanswered for %v", patience)
		}
		logf("%s: subscriber offer unanswered after %v; still waiting", s.owner.identity(), patience)
	}
}

// restartICE makes the next offer restart ICE, as a server does once a
// resumed client has restarted its publisher.
func (s *subscriber) restartICE() {
	s.mu.Lock()
	s.iceRestart = true
	s.mu.Unlock()
	s.negotiate()
}

func (s *subscriber) offer() (<-chan struct{}, error) {
	s.mu.Lock()
	options := &webrtc.OfferOptions{ICERestart: s.iceRestart}
	s.iceRestart = false
	s.mu.Unlock()
	offer, err := s.pc.CreateOffer(options)
	if err != nil {
		return nil, err
	}
	description, err := settledDescription(s.pc, offer)
	if err != nil {
		return nil, err
	}
	tracksByMid := map[string]string{}
	for _, transceiver := range s.pc.GetTransceivers() {
		if sender := transceiver.Sender(); sender != nil && sender.Track() != nil && transceiver.Mid() != "" {
			tracksByMid[transceiver.Mid()] = sender.Track().ID()
		}
	}
	var candidates []candidateInit
	if s.owner.server.trickle.Load() {
		description, candidates = takeCandidates(description)
	}
	s.mu.Lock()
	s.offerID++
	id := s.offerID
	answered := make(chan struct{})
	s.answered = answered
	s.mu.Unlock()
	logf("%s: subscriber offer #%d with %d track(s)", s.owner.identity(), id, len(tracksByMid))
	s.owner.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Offer{Offer: &livekit.SessionDescription{
		Type: "offer", Sdp: description, Id: id, MidToTrackId: tracksByMid}}})
	s.owner.sendCandidates(candidates, livekit.SignalTarget_SUBSCRIBER)
	return answered, nil
}

func (s *subscriber) answer(answer *livekit.SessionDescription) error {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.answered == nil {
		logf("%s: subscriber answer #%d without an offer, ignored", s.owner.identity(), answer.Id)
		return nil
	}
	if answer.Id != 0 && answer.Id != s.offerID {
		logf("%s: answer #%d to offer #%d, ignored", s.owner.identity(), answer.Id, s.offerID)
		return nil
	}
	if err := s.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: answer.Sdp}); err != nil {
		return err
	}
	close(s.answered)
	s.answered = nil
	return nil
}

// describe adds what tests read of this connection to a participant's state.
func (s *subscriber) describe(entry map[string]any) {
	s.mu.Lock()
	defer s.mu.Unlock()
	paused, awaitingAnswer, awaitingKeyframe := []string{}, []string{}, []string{}
	forwarded, sentBytes := map[string]int64{}, map[string]int64{}
	sequenceNumbers := map[string]uint16{}
	lost := map[string]int64{}
	resent := map[string]int64{}
	settings := map[string]any{}
	layers := map[string]any{}
	for sid, sub := range s.subscriptions {
		if sub.down.isPaused() {
			paused = append(paused, sid)
		}
		switch bound, awaiting := sub.down.sending(); {
		case !bound:
			awaitingAnswer = append(awaitingAnswer, sid)
		case awaiting:
			awaitingKeyframe = append(awaitingKeyframe, sid)
		}
		forwarded[sid] = sub.down.sentFrames()
		sentBytes[sid] = sub.down.sentByteCount()
		sequenceNumbers[sid] = sub.down.newestSequenceNumber()
		if sub.down.source.kind == webrtc.RTPCodecTypeVideo {
			layers[sid] = sub.down.source.layerStateOf(sub.down)
		}
		lost[sid], resent[sid] = s.owner.server.peers.loss.counts(sub.down.sendingSSRC())
		if sub.settings != nil {
			settings[sid] = sub.settings
		}
	}
	for _, sids := range [][]string{paused, awaitingAnswer, awaitingKeyframe} {
		sort.Strings(sids)
	}
	entry["subscribed"] = sortedKeys(s.subscriptions)
	entry["paused"] = paused
	entry["awaiting_answer"] = awaitingAnswer
	entry["awaiting_keyframe"] = awaitingKeyframe
	entry["forwarded"] = forwarded
	entry["sent_bytes"] = sentBytes
	entry["newest_sequence_number"] = sequenceNumbers
	entry["lost"] = lost
	entry["resent"] = resent
	entry["track_settings"] = settings
	entry["layers"] = layers
	entry["downlink_estimate"] = s.downlink.estimate()
	entry["feedback_gaps_ms"] = s.downlink.feedbackGaps()
}

func (s *subscriber) close() {
	s.mu.Lock()
	if !s.closed {
		close(s.done)
	}
	s.closed = true
	subscriptions := s.subscriptions
	s.subscriptions = map[string]*subscription{}
	s.mu.Unlock()
	for _, sub := range subscriptions {
		sub.down.source.detach(sub.down)
	}
	_ = s.pc.Close()
}
