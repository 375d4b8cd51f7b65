package main

import (
	"bytes"
	"fmt"
	"strings"
	"testing"
	"time"

	"github.com/pion/rtcp"
	"github.com/pion/sdp/v3"
	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// What only packet forwarding shows: retransmissions, key-frame requests
// and speakers heard from the audio.

func TestALostVideoPacketIsRetransmitted(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	alice.publish(livekit.TrackType_VIDEO)
	key := alice.sid() + " video"
	bob.waitFor("alice's camera", func() bool { return bob.frames[key] >= 5 })
	var lost uint16
	var ssrc uint32
	bob.locked(func() {
		for sequence := range bob.sequences[key] {
			lost = sequence
			break
		}
		ssrc = bob.ssrcs[key]
	})
	// Bob says he lost a packet he had: a second copy can only come from the
	// double's retransmission buffer.
	if err := bob.subscriber.WriteRTCP([]rtcp.Packet{&rtcp.TransportLayerNack{MediaSSRC: ssrc,
		Nacks: rtcp.NackPairsFromSequenceNumbers([]uint16{lost})}}); err != nil {
		t.Fatal(err)
	}
	bob.waitFor("the packet again", func() bool { return bob.sequences[key][lost] >= 2 })
}

// A packet the double loses on purpose on its way to a subscriber is one
// the subscriber never had: it comes only if the subscriber asks for it.
func TestAPacketLostOnPurposeIsSentAgainWhenAskedFor(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	alice.publish(livekit.TrackType_VIDEO)
	key := alice.sid() + " video"
	bob.waitFor("alice's camera", func() bool { return bob.frames[key] >= 5 })
	camera := d.trackSid("alice", "CAMERA")
	d.command("/lose", map[string]any{"room": "office", "identity": "bob", "track": camera, "count": 1})
	counts := func() (lost, resent float64) {
		state := d.participant("bob")
		lost, _ = state["lost"].(map[string]any)[camera].(float64)
		resent, _ = state["resent"].(map[string]any)[camera].(float64)
		return lost, resent
	}
	eventually(t, "the lost packet sent again", func() bool {
		lost, resent := counts()
		return lost == 1 && resent >= 1
	})
	bob.locked(func() {
		for sequence, times := range bob.sequences[key] {
			if times > 1 {
				t.Errorf("packet %d came %d times", sequence, times)
			}
		}
	})
}

// A publisher sending RED reaches a subscriber that answered plain Opus
// with the primary Opus of each packet, as a LiveKit server strips it.
func TestRedAudioReachesASubscriberOfPlainOpus(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	bob := newTestClient(d, "bob")
	bob.plainOpus = true
	if bob.connect(nil).GetJoin() == nil {
		t.Fatal("bob was not let in")
	}
	alice.publishAs(livekit.TrackType_AUDIO, mimeTypeRED)
	key := alice.sid() + " audio"
	bob.waitFor("alice's audio", func() bool { return bob.frames[key] >= 10 })
	bob.locked(func() {
		if !bytes.Equal(bob.firstPayloads[key], opusPayload) {
			t.Errorf("bob's first audio payload is %x, not the primary Opus %x", bob.firstPayloads[key], opusPayload)
		}
	})
}

// A publisher sending RED reaches a subscriber that answered RED ahead of
// Opus with each packet as it came, its copies as the publisher chose them,
// as a LiveKit server passes a RED publisher's sound on.
func TestRedAudioReachesASubscriberThatPrefersRedAsItCame(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	bob := newTestClient(d, "bob")
	bob.prefersRED = true
	if bob.connect(nil).GetJoin() == nil {
		t.Fatal("bob was not let in")
	}
	alice.publishAs(livekit.TrackType_AUDIO, mimeTypeRED)
	key := alice.sid() + " audio"
	bob.waitFor("alice's audio", func() bool { return bob.frames[key] >= 10 })
	bob.locked(func() {
		if sent := redPacket(opusPayload, opusPayload); !bytes.Equal(bob.lastPayloads[key], sent) {
			t.Errorf("bob's latest audio payload is %x, not alice's RED %x", bob.lastPayloads[key], sent)
		}
	})
}

// A publisher sending plain Opus reaches a subscriber that answered RED
// ahead of Opus as RED, each packet carrying the two before it, as a LiveKit
// server wraps it.
func TestOpusAudioReachesASubscriberThatPrefersRedAsRed(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	bob := newTestClient(d, "bob")
	bob.prefersRED = true
	if bob.connect(nil).GetJoin() == nil {
		t.Fatal("bob was not let in")
	}
	alice.publishAs(livekit.TrackType_AUDIO, webrtc.MimeTypeOpus)
	key := alice.sid() + " audio"
	bob.waitFor("alice's audio", func() bool { return bob.frames[key] >= 10 })
	bob.locked(func() {
		payload := bob.lastPayloads[key]
		copies := 0
		for offset := 0; offset < len(payload) && payload[offset]&0x80 != 0; offset += 4 {
			copies++
		}
		primary, ok := redPrimary(payload)
		if !ok || copies != redundantBlocks || !bytes.Equal(primary, opusPayload) {
			t.Errorf("bob's latest audio payload %x is no RED of %x with %d copies", payload, opusPayload,
				redundantBlocks)
		}
		if want := append([]byte{}, opusPayload...); !bytes.HasSuffix(payload, append(append(want, opusPayload...),
			opusPayload...)) {
			t.Errorf("bob's latest audio payload %x does not end in three packets of Opus", payload)
		}
	})
}

// A publisher offering Opus ahead of RED, as a browser does, is answered
// with RED first unless its add_track turned RED off, as a LiveKit server
// answers: a browser sends the answer's first codec.
func TestAPublisherIsAnsweredWithREDFirstUnlessItTurnedItOff(t *testing.T) {
	for _, withoutRED := range []bool{false, true} {
		d := startDouble(t)
		alice := newTestClient(d, "alice")
		alice.publishesWithoutRED = withoutRED
		if alice.connect(nil).GetJoin() == nil {
			t.Fatal("alice was not let in")
		}
		alice.publish(livekit.TrackType_AUDIO)
		want := map[bool]string{false: "red", true: "opus"}[withoutRED]
		alice.locked(func() {
			answers := alice.messages["answer"]
			answer := answers[len(answers)-1].GetAnswer().Sdp
			if first := firstSoundCodec(t, answer); !strings.EqualFold(first, want) {
				t.Errorf("with RED turned off %v, the answer's first sound codec is %q, not %q", withoutRED, first,
					want)
			}
		})
	}
}

// firstSoundCodec is the name of the first codec of a description's first
// audio m-line.
func firstSoundCodec(t *testing.T, description string) string {
	parsed := sdp.SessionDescription{}
	if err := parsed.Unmarshal([]byte(description)); err != nil {
		t.Fatal(err)
	}
	for _, media := range parsed.MediaDescriptions {
		if media.MediaName.Media == "audio" && len(media.MediaName.Formats) > 0 {
			for _, attribute := range media.Attributes {
				if fields := strings.Fields(attribute.Value); attribute.Key == "rtpmap" && len(fields) == 2 &&
					fields[0] == media.MediaName.Formats[0] {
					return strings.Split(fields[1], "/")[0]
				}
			}
		}
	}
	t.Fatalf("no sound codec in %s", description)
	return ""
}

func TestAKeyframeRequestReachesThePublisher(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	camera := alice.publish(livekit.TrackType_VIDEO)
	key := alice.sid() + " video"
	bob.waitFor("alice's camera", func() bool { return bob.frames[key] >= 5 })
	// The requests of the subscription's start are past; the double spaces
	// requests to one publisher by a tenth of a second.
	time.Sleep(300 * time.Millisecond)
	drain(camera.keyframeRequests)
	var ssrc uint32
	bob.locked(func() { ssrc = bob.ssrcs[key] })
	if err := bob.subscriber.WriteRTCP([]rtcp.Packet{&rtcp.PictureLossIndication{MediaSSRC: ssrc}}); err != nil {
		t.Fatal(err)
	}
	select {
	case <-camera.keyframeRequests:
	case <-time.After(patience):
		t.Fatal("bob's key-frame request never reached alice")
	}
}

// A receiver decodes nothing before a key frame, and a publisher that sends
// one only when asked (a browser) may have its answer lost, or send it
// before the subscriber's connection can take it: a subscriber waiting for a
// key frame keeps asking until one comes.
func TestAWaitingSubscriberKeepsAskingForAKeyframe(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	camera := alice.publish(livekit.TrackType_VIDEO)
	camera.setKeyframeEvery(0)
	drain(camera.keyframeRequests)
	bob := joined(d, "bob")
	for asked := 1; asked <= 3; asked++ {
		select {
		case <-camera.keyframeRequests:
		case <-time.After(patience):
			t.Fatalf("bob waits for a key frame, and alice was asked for one only %d time(s); "+
				"bob received %d frames of her camera; the double's state: %s", asked-1,
				bob.framesFrom(alice.sid(), video), d.trackState("alice", "bob", "CAMERA"))
		}
	}
	// Only a subscriber the answer bound asks again, so the double's state
	// shows bob's subscription waiting for its key frame.
	awaiting := func() bool {
		waiting, _ := d.participant("bob")["awaiting_keyframe"].([]any)
		return containsValue(waiting, d.trackSid("alice", "CAMERA"))
	}
	if !awaiting() {
		t.Errorf("bob's subscription is not shown waiting for a key frame: %s", d.trackState("alice", "bob", "CAMERA"))
	}
	camera.setKeyframeEvery(15)
	eventuallyExplained(t, "alice's camera at bob once she sends key frames again", func() bool {
		return bob.framesFrom(alice.sid(), video) >= 5
	}, func() string {
		return fmt.Sprintf(": bob received %d frames; the double's state: %s", bob.framesFrom(alice.sid(), video),
			d.trackState("alice", "bob", "CAMERA"))
	})
	if awaiting() {
		t.Errorf("bob's subscription is still shown waiting for a key frame: %s", d.trackState("alice", "bob", "CAMERA"))
	}
}

func TestSpeakersAreHeardFromTheAudioLevel(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	microphone := alice.publish(livekit.TrackType_AUDIO)
	microphone.setLevel(127)
	d.trackSid("alice", "MICROPHONE")
	speaking := func(active bool) func() bool {
		return func() bool {
			changes := bob.messages["speakers_changed"]
			if len(changes) == 0 {
				return false
			}
			for _, speaker := range changes[len(changes)-1].GetSpeakersChanged().Speakers {
				if speaker.Sid == alice.sid() && speaker.Active == active {
					return active == (speaker.Level > 0)
				}
			}
			return false
		}
	}
	microphone.setLevel(20)
	bob.waitFor("alice speaking", speaking(true))
	microphone.setLevel(127)
	bob.waitFor("alice quiet", speaking(false))
}

func TestWhoeverSubscribesLaterHearsSomeoneAlreadySpeaking(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	microphone := alice.publish(livekit.TrackType_AUDIO)
	microphone.setLevel(20)
	d.trackSid("alice", "MICROPHONE")
	heardSpeaking := func(listener *testClient) func() bool {
		return func() bool {
			for _, changed := range listener.messages["speakers_changed"] {
				for _, speaker := range changed.GetSpeakersChanged().Speakers {
					if speaker.Sid == alice.sid() && speaker.Active && speaker.Level > 0 {
						return true
					}
				}
			}
			return false
		}
	}
	bob.waitFor("alice speaking", heardSpeaking(bob))
	carol := joined(d, "carol")
	carol.waitFor("alice speaking, though she began before carol came", heardSpeaking(carol))
}
