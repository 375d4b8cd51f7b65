package main

import (
	"testing"

	"plendix.test/livekit"
)

// What a LiveKit server does that the double long did not: dynacast
// notices and participants' own metadata.

func (c *testClient) qualityNotices() []*livekit.SubscribedQualityUpdate {
	var notices []*livekit.SubscribedQualityUpdate
	for _, response := range c.messages["subscribed_quality_update"] {
		notices = append(notices, response.GetSubscribedQualityUpdate())
	}
	return notices
}

func received(notice *livekit.SubscribedQualityUpdate) bool {
	for _, codec := range notice.SubscribedCodecs {
		for _, quality := range codec.Qualities {
			if quality.Enabled {
				return true
			}
		}
	}
	return false
}

func TestAPublisherHearsWhenItsVideoGainsAndLosesReceivers(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	alice.publish(livekit.TrackType_VIDEO)
	camera := d.trackSid("alice", "CAMERA")
	bob := joined(d, "bob")
	alice.waitFor("a receiver", func() bool {
		notices := alice.qualityNotices()
		return len(notices) == 1 && notices[0].TrackSid == camera && received(notices[0])
	})
	_ = bob.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{camera}, Disabled: true}}})
	alice.waitFor("no receiver while bob pauses it", func() bool {
		notices := alice.qualityNotices()
		return len(notices) == 2 && !received(notices[1])
	})
	_ = bob.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{camera}}}})
	alice.waitFor("a receiver again", func() bool {
		notices := alice.qualityNotices()
		return len(notices) == 3 && received(notices[2])
	})
	bob.close()
	alice.waitFor("no receiver once bob left", func() bool {
		notices := alice.qualityNotices()
		return len(notices) == 4 && !received(notices[3])
	})
}

func TestOwnMetadataAndNameAreAppliedWhenTheTokenAllows(t *testing.T) {
	d := startDouble(t)
	watcher := joined(d, "watcher")
	cases := []struct {
		identity string
		allowed  bool
	}{{"editor", true}, {"reader", false}}
	for _, entry := range cases {
		t.Run(entry.identity, func(t *testing.T) {
			c := newTestClientWithToken(d, entry.identity,
				d.token(entry.identity, map[string]any{"canUpdateOwnMetadata": entry.allowed}))
			c.connect(nil)
			name := "Ada 👩‍💻 李 אדה \u202e"
			_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_UpdateMetadata{
				UpdateMetadata: &livekit.UpdateParticipantMetadata{Metadata: `{"busy":true}`, Name: name}}})
			// A ping answered after the request shows it was taken.
			c.stillAnswers(1)
			state := d.participant(entry.identity)
			if applied := state["name"] == name && state["metadata"] == `{"busy":true}`; applied != entry.allowed {
				t.Fatalf("applied %v, allowed %v: %v", applied, entry.allowed, state)
			}
			if !entry.allowed {
				return
			}
			watcher.waitFor("the new name", func() bool {
				for _, p := range watcher.updates() {
					if p.Identity == entry.identity && p.Name == name && p.Metadata == `{"busy":true}` {
						return true
					}
				}
				return false
			})
		})
	}
}
