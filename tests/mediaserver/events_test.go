package main

import (
	"fmt"
	"net/url"
	"testing"

	"github.com/pion/rtcp"
	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// What the server says on its own: leaves with every reason and action,
// duplicate identities, resumes, and the scripted room events.

func isKeyframeRequest(packet rtcp.Packet) bool {
	switch packet.(type) {
	case *rtcp.PictureLossIndication, *rtcp.FullIntraRequest:
		return true
	}
	return false
}

func TestLeaveReasonsArriveAsEncoded(t *testing.T) {
	d := startDouble(t)
	watcher := joined(d, "watcher")
	cases := []struct {
		reason any
		action string
	}{
		{"PARTICIPANT_REMOVED", "DISCONNECT"}, {"ROOM_DELETED", "DISCONNECT"}, {"SERVER_SHUTDOWN", "DISCONNECT"},
		{"STATE_MISMATCH", "RESUME"}, {"MIGRATION", "RECONNECT"}, {"MEDIA_FAILURE", "DISCONNECT"},
		{99, "DISCONNECT"},
	}
	for index, entry := range cases {
		t.Run(fmt.Sprint(entry.reason, " ", entry.action), func(t *testing.T) {
			identity := fmt.Sprintf("p%d", index)
			c := joined(d, identity)
			d.command("/leave", map[string]any{"room": "office", "identity": identity, "reason": entry.reason,
				"action": entry.action})
			leave := c.next("leave").GetLeave()
			reason := livekit.DisconnectReason(99)
			if name, ok := entry.reason.(string); ok {
				reason = livekit.DisconnectReason(livekit.DisconnectReason_value[name])
			}
			action := livekit.LeaveRequest_Action(livekit.LeaveRequest_Action_value[entry.action])
			if leave.Reason != reason || leave.Action != action {
				t.Fatalf("leave %v %v, want %v %v", leave.Reason, leave.Action, reason, action)
			}
			if action == livekit.LeaveRequest_DISCONNECT {
				watcher.waitFor(identity+" gone", func() bool {
					for _, p := range watcher.updates() {
						if p.Identity == identity && p.State == livekit.ParticipantInfo_DISCONNECTED &&
							p.DisconnectReason == reason {
							return true
						}
					}
					return false
				})
			}
		})
	}
}

func TestASecondJoinWithTheSameIdentityEndsTheFirst(t *testing.T) {
	d := startDouble(t)
	first := joined(d, "alice")
	second := joined(d, "alice")
	if leave := first.next("leave").GetLeave(); leave.Reason != livekit.DisconnectReason_DUPLICATE_IDENTITY {
		t.Fatalf("first left with %v", leave.Reason)
	}
	if first.sid() == second.sid() {
		t.Fatal("the second join kept the first one's sid")
	}
	people := d.get("/state")["rooms"].([]any)[0].(map[string]any)["participants"].([]any)
	if len(people) != 1 || people[0].(map[string]any)["sid"] != second.sid() {
		t.Fatalf("the room holds %v", people)
	}
}

func TestAResumeKeepsTheParticipant(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	alice.publish(livekit.TrackType_AUDIO)
	bob.waitFor("alice's voice", func() bool { return bob.frames[alice.sid()+" audio"] >= 10 })
	offers := len(alice.subscriberOffers)

	alice.resume()
	alice.next("reconnect")
	if sid := d.participant("alice")["sid"]; sid != alice.sid() {
		t.Fatalf("alice is %v after resuming, was %s", sid, alice.sid())
	}
	// The client restarts ICE on its publisher; the double then restarts its
	// subscriber with new credentials.
	alice.negotiatePublisherWith(&webrtc.OfferOptions{ICERestart: true})
	alice.waitFor("a subscriber offer restarting ICE", func() bool {
		return len(alice.subscriberOffers) > offers &&
			iceUfrag(alice.subscriberOffers[len(alice.subscriberOffers)-1]) != iceUfrag(alice.subscriberOffers[offers-1])
	})
	heard := bob.framesFrom(alice.sid(), webrtc.RTPCodecTypeAudio)
	bob.waitFor("alice's voice after the resume", func() bool { return bob.frames[alice.sid()+" audio"] >= heard+25 })
	alice.stillAnswers(1)
	bob.locked(func() {
		for _, p := range bob.updates() {
			if p.Identity == "alice" && p.State == livekit.ParticipantInfo_DISCONNECTED {
				t.Error("bob saw alice leave")
			}
		}
	})
}

func TestAResumeOfAGoneSessionIsRefusedWithAReconnect(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	sid := alice.sid()
	alice.close()
	eventually(t, "alice's session gone", func() bool { return d.participant("alice") == nil })
	again := newTestClientWithToken(d, "alice", alice.token)
	first := again.connect(url.Values{"reconnect": {"1"}, "sid": {sid}, "reconnect_reason": {"1"}})
	if leave := first.GetLeave(); leave == nil || leave.Action != livekit.LeaveRequest_RECONNECT {
		t.Fatalf("first message %v, want a leave asking for a full reconnect", first)
	}
}

func TestScriptedEventsReachEveryone(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	bob := joined(d, "bob")
	d.command("/speakers", map[string]any{"room": "office",
		"speakers": []any{map[string]any{"identity": "bob", "level": 0.8, "active": true}}})
	d.command("/quality", map[string]any{"room": "office",
		"updates": []any{map[string]any{"identity": "bob", "quality": "LOST", "score": 0.5}}})
	d.command("/room", map[string]any{"room": "office", "metadata": `{"locked":true}`, "recording": true})
	d.command("/participant", map[string]any{"room": "office", "identity": "bob",
		"metadata": `{"creator":true}`, "name": "Robert"})
	refreshed := d.command("/refresh-token", map[string]any{"room": "office", "identity": "alice"})["token"]

	speakers := alice.next("speakers_changed").GetSpeakersChanged().Speakers
	if len(speakers) != 1 || speakers[0].Sid != bob.sid() || speakers[0].Level != 0.8 || !speakers[0].Active {
		t.Errorf("speakers %v", speakers)
	}
	quality := alice.next("connection_quality").GetConnectionQuality().Updates[0]
	if quality.ParticipantSid != bob.sid() || quality.Quality != livekit.ConnectionQuality_LOST {
		t.Errorf("quality %v", quality)
	}
	room := alice.next("room_update").GetRoomUpdate().Room
	if room.Metadata != `{"locked":true}` || !room.ActiveRecording {
		t.Errorf("room %v", room)
	}
	alice.waitFor("bob renamed", func() bool {
		for _, p := range alice.updates() {
			if p.Name == "Robert" && p.Metadata == `{"creator":true}` {
				return true
			}
		}
		return false
	})
	if token := alice.next("refresh_token").GetRefreshToken(); token != refreshed {
		t.Errorf("refreshed token %q, the control port said %q", token, refreshed)
	}
}

func TestPingsAreAnsweredInBothFormsUntilToldNotTo(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_PingReq{
		PingReq: &livekit.Ping{Timestamp: 1234, Rtt: 2}}})
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Ping{Ping: 77}})
	if pong := alice.next("pong_resp").GetPongResp(); pong.LastPingTimestamp != 1234 {
		t.Errorf("pong for %d", pong.LastPingTimestamp)
	}
	if pong := alice.next("pong").GetPong(); pong != 77 {
		t.Errorf("legacy pong %d", pong)
	}
	d.command("/pings", map[string]any{"room": "office", "identity": "alice", "answer": false})
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_PingReq{
		PingReq: &livekit.Ping{Timestamp: 5678}}})
	eventually(t, "the second ping at the double", func() bool {
		return len(d.get("/received?identity=alice&kind=ping_req")["received"].([]any)) >= 2
	})
	// Answers go out in order, so once a later event is in, no pong is coming.
	d.command("/room", map[string]any{"room": "office", "metadata": "after"})
	alice.next("room_update")
	alice.locked(func() {
		for _, pong := range alice.messages["pong_resp"] {
			if pong.GetPongResp().LastPingTimestamp == 5678 {
				t.Error("a ping was answered after the double was told not to")
			}
		}
	})
}
