package main

import (
	"encoding/json"
	"strings"
	"testing"
	"time"

	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// Two clients meet through the double: each hears and sees the other,
// data reaches the right people with the right sender, and the double
// treats packets and feedback as an SFU does.

const (
	audio = webrtc.RTPCodecTypeAudio
	video = webrtc.RTPCodecTypeVideo
)

func (c *testClient) publishBoth() (microphone, camera *localTrack) {
	return c.publish(livekit.TrackType_AUDIO), c.publish(livekit.TrackType_VIDEO)
}

func TestEachReceivesTheOthersAudioAndVideo(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	alice.publishBoth()
	bob.publishBoth()
	for _, pair := range []struct{ viewer, sender *testClient }{{alice, bob}, {bob, alice}} {
		viewer, sender := pair.viewer, pair.sender
		viewer.waitFor("media from "+sender.identity, func() bool {
			return viewer.frames[sender.sid()+" audio"] >= 25 && viewer.frames[sender.sid()+" video"] >= 5
		})
		viewer.locked(func() {
			if width, height, ok := frameSize(viewer.firstPayloads[sender.sid()+" video"]); !ok || width != 640 ||
				height != 360 {
				t.Errorf("the first video packet is no 640×360 key frame: %v %d×%d", ok, width, height)
			}
		})
	}
	alice.locked(func() {
		for _, p := range alice.updates() {
			if p.Identity == "bob" && len(p.Tracks) == 2 {
				return
			}
		}
		t.Error("no update shows bob's two tracks")
	})

	muted := d.command("/mute", map[string]any{"room": "office", "identity": "bob", "source": "MICROPHONE"})["track"]
	if mute := bob.next("mute").GetMute(); mute.Sid != muted {
		t.Errorf("bob was told to mute %s, not %s", mute.Sid, muted)
	}
	alice.waitFor("bob muted", func() bool {
		for _, p := range alice.updates() {
			for _, track := range p.Tracks {
				if track.Sid == muted && track.Muted {
					return true
				}
			}
		}
		return false
	})
}

// A sound's sender held up shows at the double as one wait between its
// packets, with when it came, so that a silence a listener heard can be
// placed before the double (the sender) or after it.
func TestASoundSendersHoldUpIsKeptWithItsMoment(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	microphone := alice.publish(livekit.TrackType_AUDIO)
	track := d.trackSid("alice", "MICROPHONE")
	stepsOf := func() map[string]any {
		steps, _ := d.participant("alice")["timestamp_steps"].(map[string]any)[track].(map[string]any)
		return steps
	}
	eventually(t, "alice's sound at its pace", func() bool { return stepsOf()["960"] != nil })

	const hold = 200 * time.Millisecond
	heldAt := time.Now()
	microphone.holdFor(hold)
	// The first packet after the hold steps its timestamp over the sound
	// that was not sent.
	eventually(t, "alice's sound after the hold", func() bool { return len(stepsOf()) > 1 })
	came := time.Now()

	gaps, _ := d.participant("alice")["arrival_gaps"].(map[string]any)[track].([]any)
	found := false
	for _, gap := range gaps {
		at, wait := gap.([]any)[0].(float64), gap.([]any)[1].(float64)
		ended := time.UnixMilli(int64(at))
		found = found || (wait >= float64((hold-20*time.Millisecond).Milliseconds()) &&
			!ended.Before(heldAt.Add(hold-20*time.Millisecond)) && !ended.After(came.Add(time.Millisecond)))
	}
	if !found {
		t.Errorf("the double kept the waits %v for a hold of %v from %v", gaps, hold, heldAt.UnixMilli())
	}
}

func TestUnsubscribingStopsOneTrackOnly(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	bob.publishBoth()
	camera, microphone := d.trackSid("bob", "CAMERA"), d.trackSid("bob", "MICROPHONE")
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Subscription{
		Subscription: &livekit.UpdateSubscription{TrackSids: []string{camera}}}})
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{microphone}, Width: 320, Height: 180}}})
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_Subscription{
		Subscription: &livekit.UpdateSubscription{TrackSids: []string{"TR_missing"}, Subscribe: true}}})
	if err := alice.next("subscription_response").GetSubscriptionResponse().Err; err != livekit.SubscriptionError_SE_TRACK_NOTFOUND {
		t.Errorf("an unknown track answered %v", err)
	}
	state := d.participant("alice")
	if subscribed := state["subscribed"].([]any); len(subscribed) != 1 || subscribed[0] != microphone {
		t.Errorf("alice is subscribed to %v", subscribed)
	}
	if width := state["track_settings"].(map[string]any)[microphone].(map[string]any)["width"]; width != 320.0 {
		t.Errorf("the setting's width is %v", width)
	}
	alice.waitFor("the camera's m-line stopped", func() bool { return strings.Contains(alice.subscriberSDP, "a=inactive") })
}

func TestAPausedVideoStopsAndComesBackFromAKeyframe(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	_, bobsCamera := bob.publishBoth()
	camera, microphone := d.trackSid("bob", "CAMERA"), d.trackSid("bob", "MICROPHONE")
	alice.waitFor("bob's camera", func() bool { return alice.frames[bob.sid()+" video"] >= 5 })
	forwarded := func(track string) float64 {
		return d.participant("alice")["forwarded"].(map[string]any)[track].(float64)
	}
	sentBytes := func(track string) float64 {
		return d.participant("alice")["sent_bytes"].(map[string]any)[track].(float64)
	}
	audioFlows := func(packets float64) {
		start := forwarded(microphone)
		eventually(t, "more audio", func() bool { return forwarded(microphone) >= start+packets })
	}

	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{camera}, Disabled: true}}})
	eventually(t, "the camera paused", func() bool {
		paused := d.participant("alice")["paused"].([]any)
		return len(paused) == 1 && paused[0] == camera
	})
	// Audio goes on meanwhile: it shows time passing without a clock.
	audioFlows(25) // what was on its way has landed
	stoppedAt, stoppedBytes, seen := forwarded(camera), sentBytes(camera), alice.framesFrom(bob.sid(), video)
	audioFlows(50)
	if forwarded(camera) != stoppedAt || sentBytes(camera) != stoppedBytes || alice.framesFrom(bob.sid(), video) != seen {
		t.Fatal("frames of a paused video went on")
	}
	drain(bobsCamera.keyframeRequests)
	_ = alice.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{camera}}}})
	alice.waitFor("the camera again", func() bool { return alice.frames[bob.sid()+" video"] >= seen+5 })
	if sentBytes(camera) <= stoppedBytes {
		t.Error("the bytes sent of a resumed video did not grow")
	}
	if paused := d.participant("alice")["paused"].([]any); len(paused) != 0 {
		t.Errorf("still paused: %v", paused)
	}
	select {
	case <-bobsCamera.keyframeRequests:
	case <-time.After(patience):
		t.Fatal("the publisher was not asked for a key frame when the video resumed")
	}
	if requests := d.participant("bob")["keyframe_requests"].(map[string]any)[camera]; requests.(float64) < 1 {
		t.Errorf("keyframe requests %v", requests)
	}
}

func drain(channel chan struct{}) {
	for {
		select {
		case <-channel:
		default:
			return
		}
	}
}

func TestUnpublishingByTheClientAndByTheServer(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	_, camera := bob.publishBoth()
	microphone := d.trackSid("bob", "MICROPHONE")
	d.trackSid("bob", "CAMERA")
	camera.close()
	if err := bob.publisher.RemoveTrack(camera.sender); err != nil {
		t.Fatal(err)
	}
	bob.negotiatePublisher()
	d.command("/unpublish", map[string]any{"room": "office", "identity": "bob", "track": microphone})
	if unpublished := bob.next("track_unpublished").GetTrackUnpublished().TrackSid; unpublished != microphone {
		t.Errorf("bob heard %s unpublished", unpublished)
	}
	alice.waitFor("bob without tracks", func() bool {
		for _, p := range alice.updates() {
			if p.Identity == "bob" && len(p.Tracks) == 0 && p.Version > 3 {
				return true
			}
		}
		return false
	})
	if subscribed := d.participant("alice")["subscribed"].([]any); len(subscribed) != 0 {
		t.Errorf("alice still subscribed to %v", subscribed)
	}
}

func TestADepartedTracksLineCarriesTheNextOne(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	bob.publish(livekit.TrackType_VIDEO)
	alice.waitFor("bob's camera", func() bool { return alice.frames[bob.sid()+" video"] >= 5 })
	// Bob goes; Carol's camera takes the line his left inactive.
	d.command("/drop", map[string]any{"room": "office", "identity": "bob"})
	alice.waitFor("bob's line stopped", func() bool { return strings.Contains(alice.subscriberSDP, "a=inactive") })
	carol := joined(d, "carol")
	carol.publish(livekit.TrackType_VIDEO)
	carolsCamera := d.trackSid("carol", "CAMERA")
	// pion, the test's client, keeps reading the line's first track only, so
	// the double's count says that Carol's frames went out on it.
	eventually(t, "carol's camera", func() bool {
		forwarded, _ := d.participant("alice")["forwarded"].(map[string]any)[carolsCamera].(float64)
		return forwarded >= 5
	})
	alice.locked(func() {
		if lines := strings.Count(alice.subscriberSDP, "m=video"); lines != 1 {
			t.Errorf("%d video m-lines, want the one reused", lines)
		}
	})
}

func TestADroppedSocketTakesItsParticipantOut(t *testing.T) {
	d := startDouble(t)
	alice, _ := joined(d, "alice"), joined(d, "bob")
	d.command("/drop", map[string]any{"room": "office", "identity": "bob"})
	alice.waitFor("bob gone", func() bool {
		for _, p := range alice.updates() {
			if p.Identity == "bob" && p.State == livekit.ParticipantInfo_DISCONNECTED &&
				p.DisconnectReason == livekit.DisconnectReason_SIGNAL_CLOSE {
				return true
			}
		}
		return false
	})
}

func TestDataKeepsItsTopicAndCarriesTheTrueSender(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	chat, topic := `{"type":"chat","id":"m1","body":"hello 👋 你好 שלום","createdAt":"2026-01-01T00:00:00.000Z"}`, "chat"
	alice.publishData("_reliable", userPacket(chat, &topic))
	forged := userPacket(`{"type":"hand","raised":true}`, nil)
	forged.ParticipantIdentity, forged.GetUser().ParticipantIdentity = "mallory", "mallory"
	alice.publishData("_reliable", forged)
	bob.waitFor("two data packets", func() bool { return len(bob.data) >= 2 })
	bob.locked(func() {
		first, second := bob.data[0], bob.data[1]
		if first.label != "_reliable" || first.packet.GetUser().GetTopic() != "chat" ||
			string(first.packet.GetUser().Payload) != chat {
			t.Errorf("the chat arrived as %v", first)
		}
		if second.packet.GetUser().Topic != nil {
			t.Error("an untopiced packet gained a topic")
		}
		for _, received := range []receivedData{first, second} {
			if received.packet.ParticipantIdentity != "alice" || received.packet.ParticipantSid != alice.sid() ||
				received.packet.GetUser().ParticipantIdentity != "alice" {
				t.Errorf("a packet names %q as its sender", received.packet.ParticipantIdentity)
			}
		}
	})
}

func TestDestinationsAreHonoured(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	topic := "t"
	alice.publishData("_reliable", userPacket("for nobody here", &topic, "carol"))
	alice.publishData("_reliable", userPacket("for bob", &topic, "bob"))
	alice.publishData("_lossy", userPacket("lossy for all", &topic))
	bob.waitFor("two data packets", func() bool { return len(bob.data) >= 2 })
	time.Sleep(200 * time.Millisecond)
	bob.locked(func() {
		got := map[string]string{}
		for _, received := range bob.data {
			got[string(received.packet.GetUser().Payload)] = received.label
		}
		want := map[string]string{"for bob": "_reliable", "lossy for all": "_lossy"}
		if encoded, expected := mustJSON(got), mustJSON(want); encoded != expected {
			t.Errorf("bob received %s, want %s", encoded, expected)
		}
	})
}

func mustJSON(value any) string {
	raw, _ := json.Marshal(value)
	return string(raw)
}

func TestCandidatesCanComeAsTrickleMessages(t *testing.T) {
	d := startDouble(t)
	d.command("/config", map[string]any{"trickle": true})
	alice := joined(d, "alice")
	eventually(t, "the subscriber connection", func() bool {
		return alice.subscriber.ConnectionState() == webrtc.PeerConnectionStateConnected
	})
	alice.locked(func() {
		if strings.Contains(alice.subscriberSDP, "a=candidate:") {
			t.Error("the subscriber offer still holds candidates")
		}
	})
	alice.publish(livekit.TrackType_AUDIO)
	alice.waitFor("a publisher candidate", func() bool {
		for _, trickle := range alice.messages["trickle"] {
			if trickle.GetTrickle().Target == livekit.SignalTarget_PUBLISHER {
				return true
			}
		}
		return false
	})
	eventually(t, "the publisher connection", func() bool {
		return alice.publisher.ConnectionState() == webrtc.PeerConnectionStateConnected
	})
}
