package main

import (
	"encoding/json"
	"regexp"
	"strings"
	"testing"

	"plendix.test/livekit"
)

// The guest a person meets when trying Plendix alone: it shows, speaks,
// raises its hand and answers chat, all in the call engine's own formats.

func TestAClientMeetsTheGuest(t *testing.T) {
	d := startDouble(t)
	guest := d.command("/guest", map[string]any{"room": "office", "name": "Robin", "identity": "robin"})
	alice := joined(d, "alice")
	others := alice.join.OtherParticipants
	if len(others) != 1 || others[0].Identity != "robin" || others[0].Name != "Robin" || others[0].Sid != guest["sid"] {
		t.Fatalf("alice met %v", others)
	}
	robin := others[0].Sid
	sources := map[livekit.TrackSource]bool{}
	for _, track := range others[0].Tracks {
		sources[track.Source] = true
	}
	if !sources[livekit.TrackSource_CAMERA] || !sources[livekit.TrackSource_MICROPHONE] {
		t.Errorf("the guest publishes %v", others[0].Tracks)
	}
	alice.waitFor("the guest's camera and voice", func() bool {
		return alice.frames[robin+" video"] >= 5 && alice.frames[robin+" audio"] >= 25
	})
	alice.locked(func() {
		if width, height, ok := frameSize(alice.firstPayloads[robin+" video"]); !ok || width != 640 || height != 360 {
			t.Errorf("the guest's first video packet is no 640×360 key frame: %v %d×%d", ok, width, height)
		}
	})

	var hand map[string]any
	alice.waitFor("a raised hand", func() bool {
		for _, received := range alice.data {
			if received.packet.GetUser().Topic == nil {
				return json.Unmarshal(received.packet.GetUser().Payload, &hand) == nil
			}
		}
		return false
	})
	if hand["type"] != "hand" || hand["raised"] != true {
		t.Errorf("the hand is %v", hand)
	}

	message := `{"type":"chat","id":"c1","body":"Anyone there? 👋","createdAt":"2026-01-01T10:00:00.000Z"}`
	topic := "chat"
	alice.publishData("_reliable", userPacket(message, &topic))
	var answer map[string]any
	alice.waitFor("the guest's answer", func() bool {
		for _, received := range alice.data {
			if received.packet.GetUser().GetTopic() == "chat" {
				return json.Unmarshal(received.packet.GetUser().Payload, &answer) == nil
			}
		}
		return false
	})
	if answer["type"] != "chat" || !strings.Contains(answer["body"].(string), "Anyone there? 👋") {
		t.Errorf("the answer is %v", answer)
	}
	if !regexp.MustCompile(`^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$`).MatchString(answer["createdAt"].(string)) {
		t.Errorf("the answer's time is %v", answer["createdAt"])
	}
	alice.waitFor("the guest speaking, heard from its audio", func() bool {
		for _, changed := range alice.messages["speakers_changed"] {
			for _, speaker := range changed.GetSpeakersChanged().Speakers {
				if speaker.Sid == robin && speaker.Active {
					return true
				}
			}
		}
		return false
	})
}

// A simulcast guest sends its camera in three layers from the build's
// files, of which a view is sent the one its size asks for: each a real VP8
// stream, so the switches happen on its own key frames.
func TestASimulcastGuestIsSeenAtTheLayerAViewAsksFor(t *testing.T) {
	d := startDouble(t)
	d.command("/guest", map[string]any{"room": "office", "identity": "robin", "simulcast": true, "audio": "none"})
	alice := joined(d, "alice")
	camera := d.trackSid("robin", "CAMERA")
	robin := d.participant("robin")["sid"].(string)
	if layers := alice.join.OtherParticipants[0].Tracks[0].Layers; len(layers) != 3 || layers[2].Width != 1280 {
		t.Errorf("the guest lists its layers as %v", layers)
	}
	alice.settleOn(d, camera, "HIGH")
	for _, step := range []struct {
		width, height uint32
		quality       string
	}{{320, 180, "LOW"}, {640, 360, "MEDIUM"}, {1280, 720, "HIGH"}} {
		alice.setTrack(camera, &livekit.UpdateTrackSettings{Width: step.width, Height: step.height})
		alice.settleOn(d, camera, step.quality)
		frames := alice.framesFrom(robin, video)
		alice.waitFor("frames of the "+step.quality+" layer", func() bool { return alice.frames[robin+" video"] >= frames+20 })
	}
	alice.locked(func() {
		sizes := keyframeSizes(alice.video[robin+" video"])
		if last := sizes[len(sizes)-3:]; strings.Join(last, " ") != "320×180 640×360 1280×720" {
			t.Errorf("alice saw key frames of %v", sizes)
		}
		if broken := continuity(alice.video[robin+" video"]); broken != "" {
			t.Errorf("the stream broke at a switch: %s", broken)
		}
	})
	rates := d.participant("robin")["layer_bitrates"].(map[string]any)[camera].(map[string]any)
	if low, high := rates["LOW"].(float64), rates["HIGH"].(float64); low < 50_000 || low > 300_000 || high < 3*low {
		t.Errorf("the guest sends its layers at %v bit/s", rates)
	}
}
