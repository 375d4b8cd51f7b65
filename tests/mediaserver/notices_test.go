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

// waitForNotice waits for a notice after the first `after` that says
// whether anyone receives the video, and gives the number of notices then.
func (c *testClient) waitForNotice(what string, after int, receiving bool) int {
	count := 0
	c.waitFor(what, func() bool {
		notices := c.qualityNotices()
		count = len(notices)
		return count > after && received(notices[count-1]) == receiving
	})
	return count
}

func TestAPublisherHearsWhenItsVideoGainsAndLosesReceivers(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	alice.publish(livekit.TrackType_VIDEO)
	camera := d.trackSid("alice", "CAMERA")
	bob := joined(d, "bob")
	seen := alice.waitForNotice("a receiver", 0, true)
	if alice.qualityNotices()[seen-1].TrackSid != camera {
		t.Fatalf("a notice of %q", alice.qualityNotices()[seen-1].TrackSid)
	}
	_ = bob.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{camera}, Disabled: true}}})
	seen = alice.waitForNotice("no receiver while bob pauses it", seen, false)
	_ = bob.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_TrackSetting{
		TrackSetting: &livekit.UpdateTrackSettings{TrackSids: []string{camera}}}})
	seen = alice.waitForNotice("a receiver again", seen, true)
	bob.close()
	alice.waitForNotice("no receiver once bob left", seen, false)
}

// A video that nobody receives from the start is told so after a moment, as
// a LiveKit server commits its first notice after a wait.
func TestAVideoNobodyReceivesIsToldSoAfterAMoment(t *testing.T) {
	d := startDouble(t)
	alice := joined(d, "alice")
	alice.publish(livekit.TrackType_VIDEO)
	alice.waitForNotice("no receiver", 0, false)
	if notices := alice.qualityNotices(); len(notices) != 1 || notices[0].TrackSid != d.trackSid("alice", "CAMERA") {
		t.Fatalf("notices %v", notices)
	}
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
