package main

import (
	"encoding/json"
	"strings"
	"time"

	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

const maxTracksPerParticipant = 16

var sourceNames = map[livekit.TrackSource]string{
	livekit.TrackSource_CAMERA: "camera", livekit.TrackSource_MICROPHONE: "microphone",
	livekit.TrackSource_SCREEN_SHARE: "screen_share", livekit.TrackSource_SCREEN_SHARE_AUDIO: "screen_share_audio",
}

// handle takes one signalling frame; the server's lock is held. Whatever a
// client sends, the double keeps serving it and everyone else, and says
// what it dropped.
func (c *client) handle(frame []byte) {
	request := &livekit.SignalRequest{}
	if err := proto.Unmarshal(frame, request); err != nil {
		logf("%s: malformed frame of %d bytes ignored: %v", c.identity(), len(frame), err)
		return
	}
	kind := requestKind(request)
	c.server.record(c.participant, kind, request, nil)
	var err error
	switch message := request.Message.(type) {
	case *livekit.SignalRequest_Offer:
		err = c.publisher.answer(message.Offer)
	case *livekit.SignalRequest_Answer:
		if err = c.subscriber.answer(message.Answer); err == nil {
			c.addWaitingCandidates(livekit.SignalTarget_SUBSCRIBER)
		}
	case *livekit.SignalRequest_Trickle:
		err = c.trickle(message.Trickle)
	case *livekit.SignalRequest_AddTrack:
		c.addTrack(message.AddTrack)
	case *livekit.SignalRequest_Mute:
		c.mute(message.Mute)
	case *livekit.SignalRequest_Subscription:
		c.subscription(message.Subscription)
	case *livekit.SignalRequest_TrackSetting:
		for _, trackSid := range message.TrackSetting.TrackSids {
			c.subscriber.setting(trackSid, message.TrackSetting)
		}
	case *livekit.SignalRequest_Leave:
		logf("%s: leaves, reason %v", c.identity(), message.Leave.Reason)
		c.participant.room.remove(c.participant, livekit.DisconnectReason_CLIENT_INITIATED)
		c.closeAfterQueued()
	case *livekit.SignalRequest_PingReq:
		if c.answersPings {
			c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_PongResp{PongResp: &livekit.Pong{
				LastPingTimestamp: message.PingReq.Timestamp, Timestamp: time.Now().UnixMilli()}}})
		}
	case *livekit.SignalRequest_Ping:
		if c.answersPings {
			c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_Pong{Pong: message.Ping}})
		}
	case *livekit.SignalRequest_UpdateMetadata:
		c.updateMetadata(message.UpdateMetadata)
	case *livekit.SignalRequest_SyncState:
		logf("%s: sync_state taken", c.identity())
	default:
		logf("%s: request %s ignored", c.identity(), kind)
	}
	if err != nil {
		logf("%s: %s failed: %v", c.identity(), kind, err)
	}
}

// trickle adds a client's candidate; one that comes before its description
// waits for it, as a real server keeps it.
func (c *client) trickle(request *livekit.TrickleRequest) error {
	var init candidateInit
	if err := json.Unmarshal([]byte(request.CandidateInit), &init); err != nil {
		c.respond(&livekit.RequestResponse{Reason: livekit.RequestResponse_UNCLASSIFIED_ERROR,
			Message: err.Error(), Request: &livekit.RequestResponse_Trickle{Trickle: request}})
		return err
	}
	if !strings.HasPrefix(init.Candidate, "candidate:") {
		return nil // end of candidates, or nothing usable
	}
	candidate := webrtc.ICECandidateInit{Candidate: init.Candidate, SDPMid: init.SDPMid,
		SDPMLineIndex: init.SDPMLineIndex}
	if candidate.SDPMid == nil && candidate.SDPMLineIndex == nil {
		first := uint16(0)
		candidate.SDPMLineIndex = &first
	}
	pc := c.peerFor(request.Target)
	if pc.RemoteDescription() == nil {
		if len(c.waiting[request.Target]) < maxQueuedCandidates {
			c.waiting[request.Target] = append(c.waiting[request.Target], candidate)
		}
		return nil
	}
	return pc.AddICECandidate(candidate)
}

func (c *client) peerFor(target livekit.SignalTarget) *webrtc.PeerConnection {
	if target == livekit.SignalTarget_PUBLISHER {
		return c.publisher.pc
	}
	return c.subscriber.pc
}

func (c *client) addWaitingCandidates(target livekit.SignalTarget) {
	for _, candidate := range c.waiting[target] {
		if err := c.peerFor(target).AddICECandidate(candidate); err != nil {
			logf("%s: a waiting candidate failed: %v", c.identity(), err)
		}
	}
	delete(c.waiting, target)
}

func (c *client) addTrack(request *livekit.AddTrackRequest) {
	source, ok := sourceNames[request.Source]
	if !ok {
		source = "unknown"
	}
	if !c.grant.mayPublishSource(source) {
		logf("%s: add_track %q refused: may not publish %s", c.identity(), request.Cid, source)
		c.respond(&livekit.RequestResponse{Reason: livekit.RequestResponse_NOT_ALLOWED,
			Request: &livekit.RequestResponse_AddTrack{AddTrack: request}})
		return
	}
	if len(c.pending)+len(c.participant.trackOrder) >= maxTracksPerParticipant {
		logf("%s: add_track %q refused: too many tracks", c.identity(), request.Cid)
		c.respond(&livekit.RequestResponse{Reason: livekit.RequestResponse_LIMIT_EXCEEDED,
			Message: "too many tracks", Request: &livekit.RequestResponse_AddTrack{AddTrack: request}})
		return
	}
	prefix, mimeType := "TR_V", "video/VP8"
	if request.Type == livekit.TrackType_AUDIO {
		prefix, mimeType = "TR_A", "audio/opus"
	}
	info := &livekit.TrackInfo{Sid: c.server.newSid(prefix), Type: request.Type, Name: truncate(request.Name, 256),
		Muted: request.Muted, Width: request.Width, Height: request.Height, Source: request.Source,
		MimeType: mimeType, Layers: request.Layers, Simulcast: len(request.Layers) > 1}
	c.pending = append(c.pending, info)
	c.pendingCids = append(c.pendingCids, request.Cid)
	if request.DisableRed {
		c.redlessCids[request.Cid] = true
	}
	logf("%s: add_track %q answered with %s", c.identity(), request.Cid, info.Sid)
	answer := func() {
		c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_TrackPublished{
			TrackPublished: &livekit.TrackPublishedResponse{Cid: request.Cid, Track: info}}})
	}
	if delay := time.Duration(c.server.addTrackAnswerDelay.Load()); delay > 0 {
		time.AfterFunc(delay, answer)
	} else {
		answer()
	}
}

func (c *client) isPending(cid string) bool {
	for _, pending := range c.pendingCids {
		if pending == cid {
			return true
		}
	}
	return false
}

// takePending finds the add_track request that arriving media answers: by
// cid, else the first of its kind.
func (c *client) takePending(trackID string, kind livekit.TrackType) *livekit.TrackInfo {
	index := -1
	for i, cid := range c.pendingCids {
		if cid == trackID {
			index = i
		}
	}
	for i := 0; index < 0 && i < len(c.pending); i++ {
		if c.pending[i].Type == kind {
			index = i
		}
	}
	if index < 0 {
		return nil
	}
	info := c.pending[index]
	c.pending = append(c.pending[:index:index], c.pending[index+1:]...)
	c.pendingCids = append(c.pendingCids[:index:index], c.pendingCids[index+1:]...)
	return info
}

func (c *client) mute(request *livekit.MuteTrackRequest) {
	track := c.participant.tracks[request.Sid]
	if track == nil {
		c.respond(&livekit.RequestResponse{Reason: livekit.RequestResponse_NOT_FOUND,
			Request: &livekit.RequestResponse_Mute{Mute: request}})
		return
	}
	if track.Muted == request.Muted {
		return
	}
	track.Muted = request.Muted
	c.participant.version++
	c.participant.room.announce(c.participant)
}

// updateMetadata applies a participant's own metadata and name, when its
// token allows, and tells the room, as a server does.
func (c *client) updateMetadata(request *livekit.UpdateParticipantMetadata) {
	response := &livekit.RequestResponse{RequestId: request.RequestId,
		Request: &livekit.RequestResponse_UpdateMetadata{UpdateMetadata: request}}
	defer c.respond(response)
	if !c.grant.canUpdateOwnMetadata {
		logf("%s: update_metadata refused: the token does not allow it", c.identity())
		response.Reason, response.Message = livekit.RequestResponse_NOT_ALLOWED,
			"does not have permission to update own metadata"
		return
	}
	me := c.participant
	if request.Metadata != "" {
		me.metadata = request.Metadata
	}
	if request.Name != "" {
		me.name = truncate(request.Name, 256)
	}
	me.version++
	me.room.announce(me)
}

// The protocol level from which a server also tells a client of requests
// that succeeded; below it only refusals are answered.
const protocolOfSuccessAnswers = 15

// respond tells a client the outcome of one of its requests, as a server
// does.
func (c *client) respond(response *livekit.RequestResponse) {
	if response.Reason == livekit.RequestResponse_OK && c.protocol < protocolOfSuccessAnswers {
		return
	}
	c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_RequestResponse{RequestResponse: response}})
}

func (c *client) subscription(request *livekit.UpdateSubscription) {
	wanted := append([]string{}, request.TrackSids...)
	for _, entry := range request.ParticipantTracks {
		wanted = append(wanted, entry.TrackSids...)
	}
	seen := map[string]bool{}
	for _, trackSid := range wanted {
		if seen[trackSid] {
			continue
		}
		seen[trackSid] = true
		publisher := c.participant.room.trackOwner(trackSid)
		switch {
		case publisher == nil || publisher == c.participant:
			c.send(&livekit.SignalResponse{Message: &livekit.SignalResponse_SubscriptionResponse{
				SubscriptionResponse: &livekit.SubscriptionResponse{TrackSid: trackSid,
					Err: livekit.SubscriptionError_SE_TRACK_NOTFOUND}}})
		case request.Subscribe && c.grant.canSubscribe:
			c.participant.subscribe(publisher, trackSid)
		case !request.Subscribe:
			c.participant.unsubscribe(trackSid)
		}
	}
}

// truncate keeps at most limit characters of a text.
func truncate(text string, limit int) string {
	if runes := []rune(text); len(runes) > limit {
		return string(runes[:limit])
	}
	return text
}

func jsonText(value any) (string, error) {
	raw, err := json.Marshal(value)
	return string(raw), err
}
