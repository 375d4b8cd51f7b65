package main

import (
	"net/url"
	"testing"
	"time"

	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// What a LiveKit server answers that a client waits for: the outcome of
// its requests, the reliability of the data it relays, and a way out of a
// negotiation the client left hanging.

func (c *testClient) requestResponses() []*livekit.RequestResponse {
	var responses []*livekit.RequestResponse
	for _, response := range c.messages["request_response"] {
		responses = append(responses, response.GetRequestResponse())
	}
	return responses
}

// A client waits for the outcome of a change to its own name and metadata
// (LiveKit's SDKs give up after seconds), and learns of a request refused.
// Successes are told only from protocol level 15 on, as a server does.
func TestRequestsAreAnsweredWithTheirOutcome(t *testing.T) {
	d := startDouble(t)
	cases := []struct {
		name     string
		protocol string
		grant    map[string]any
		send     func(c *testClient)
		reason   livekit.RequestResponse_Reason
		answered bool
	}{
		{"a new name", "17", map[string]any{"canUpdateOwnMetadata": true}, func(c *testClient) {
			_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_UpdateMetadata{
				UpdateMetadata: &livekit.UpdateParticipantMetadata{Name: "Ada 李", RequestId: 7}}})
		}, livekit.RequestResponse_OK, true},
		{"a new name, at a level that hears refusals only", "14", map[string]any{"canUpdateOwnMetadata": true},
			func(c *testClient) {
				_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_UpdateMetadata{
					UpdateMetadata: &livekit.UpdateParticipantMetadata{Name: "Ada", RequestId: 7}}})
			}, livekit.RequestResponse_OK, false},
		{"metadata the token does not allow", "14", nil, func(c *testClient) {
			_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_UpdateMetadata{
				UpdateMetadata: &livekit.UpdateParticipantMetadata{Metadata: "{}", RequestId: 7}}})
		}, livekit.RequestResponse_NOT_ALLOWED, true},
		{"a source the token does not allow", "17", map[string]any{"canPublishSources": []string{"microphone"}},
			func(c *testClient) {
				_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_AddTrack{AddTrack: &livekit.AddTrackRequest{
					Cid: "screen", Type: livekit.TrackType_VIDEO, Source: livekit.TrackSource_SCREEN_SHARE}}})
			}, livekit.RequestResponse_NOT_ALLOWED, true},
		{"a mute of a track nobody published", "17", nil, func(c *testClient) {
			_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Mute{Mute: &livekit.MuteTrackRequest{
				Sid: "TR_nowhere", Muted: true}}})
		}, livekit.RequestResponse_NOT_FOUND, true},
		{"a candidate that is no JSON", "17", nil, func(c *testClient) {
			_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Trickle{Trickle: &livekit.TrickleRequest{
				CandidateInit: "{not json"}}})
		}, livekit.RequestResponse_UNCLASSIFIED_ERROR, true},
	}
	for index, entry := range cases {
		t.Run(entry.name, func(t *testing.T) {
			c := newTestClientWithToken(d, "p"+itoa(index), d.token("p"+itoa(index), entry.grant))
			c.connect(url.Values{"protocol": {entry.protocol}})
			entry.send(c)
			c.stillAnswers(1) // a ping answered after the request shows it was taken
			responses := c.requestResponses()
			if !entry.answered {
				if len(responses) != 0 {
					t.Fatalf("answered %v", responses)
				}
				return
			}
			if len(responses) != 1 || responses[0].Reason != entry.reason || responses[0].Request == nil {
				t.Fatalf("answered %v, want one %v naming the request", responses, entry.reason)
			}
			if update := responses[0].GetUpdateMetadata(); update != nil && responses[0].RequestId != 7 {
				t.Errorf("the answer's request id is %d", responses[0].RequestId)
			}
		})
	}
}

// The channel a packet came on says how it was sent, whatever the packet
// claims, as a LiveKit server sets the kind itself: a receiver must not
// take reliable chat for lossy.
func TestDataIsMarkedWithTheChannelItCameOn(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	topic := "chat"
	reliable, lossy := userPacket("sent reliably", &topic), userPacket("sent lossy", &topic)
	reliable.Kind, lossy.Kind = livekit.DataPacket_LOSSY, livekit.DataPacket_RELIABLE
	alice.publishData("_reliable", reliable)
	alice.publishData("_lossy", lossy)
	bob.waitFor("both packets", func() bool { return len(bob.data) >= 2 })
	bob.locked(func() {
		for _, received := range bob.data {
			want := livekit.DataPacket_RELIABLE
			if received.label == "_lossy" {
				want = livekit.DataPacket_LOSSY
			}
			if received.packet.Kind != want {
				t.Errorf("%q on %s is marked %v", received.packet.GetUser().Payload, received.label, received.packet.Kind)
			}
		}
	})
}

// A client that leaves a renegotiation unanswered is told to join again,
// as a server does once it gives up on the negotiation: its next session
// negotiates afresh and receives what it missed.
func TestAClientThatLeavesAnOfferUnansweredIsToldToJoinAgain(t *testing.T) {
	d := startDouble(t)
	d.server.negotiationPatience = time.Second
	watcher, alice, bob := joined(d, "watcher"), joined(d, "alice"), joined(d, "bob")
	eventually(t, "alice's subscriber connection", func() bool {
		return alice.subscriber.ConnectionState() == webrtc.PeerConnectionStateConnected
	})
	alice.locked(func() { alice.withholding = true })
	bob.publish(livekit.TrackType_AUDIO)
	leave := alice.next("leave").GetLeave()
	if leave.Action != livekit.LeaveRequest_RECONNECT || leave.Reason != livekit.DisconnectReason_STATE_MISMATCH {
		t.Fatalf("alice was told %v %v", leave.Action, leave.Reason)
	}
	watcher.waitFor("alice's session over", func() bool {
		for _, p := range watcher.updates() {
			if p.Identity == "alice" && p.State == livekit.ParticipantInfo_DISCONNECTED {
				return true
			}
		}
		return false
	})
	again := joined(d, "alice")
	again.waitFor("bob's sound", func() bool { return again.frames[bob.sid()+" audio"] >= 10 })
}
