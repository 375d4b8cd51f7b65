package main

import (
	"net/url"
	"os"
	"strings"
	"testing"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/rtp/codecs"
	"plendix.test/livekit"
)

// TestA720pCallThroughARunningDouble is a load for measuring a double's
// CPU, or a call across impaired-network, not a check: two people each send a real 720p VP8 camera at 30
// frames a second and an Opus voice through a double already running, for
// as long as PLENDIX_DOUBLE_LOAD_SECONDS says. PLENDIX_DOUBLE_LOAD names the
// double as its line does ("ws://… control http://…"); without it the test
// is skipped. The clips come from PLENDIX_DOUBLE_LOAD_MEDIA (camera720.ogg,
// tone.ogg).
func TestA720pCallThroughARunningDouble(t *testing.T) {
	target := strings.Fields(os.Getenv("PLENDIX_DOUBLE_LOAD"))
	if len(target) != 3 && !(len(target) == 1 && target[0] == "here") {
		t.Skip("no running double named in PLENDIX_DOUBLE_LOAD")
	}
	seconds, _ := time.ParseDuration(os.Getenv("PLENDIX_DOUBLE_LOAD_SECONDS") + "s")
	folder := os.Getenv("PLENDIX_DOUBLE_LOAD_MEDIA")
	camera, err := guestClip(folder, "camera720.ogg")
	if err != nil {
		t.Fatal(err)
	}
	voice, err := guestClip(folder, "tone.ogg")
	if err != nil {
		t.Fatal(err)
	}
	var d *testDouble
	if target[0] == "here" {
		d = startDouble(t)
	} else {
		d = &testDouble{t: t, url: target[0], control: target[2]}
	}
	alice, bob := newTestClient(d, "alice"), newTestClient(d, "bob")
	for _, c := range []*testClient{alice, bob} {
		c.connect(url.Values{})
		c.sendClip(livekit.TrackType_AUDIO, voice, 20*time.Millisecond, 960)
		c.sendClip(livekit.TrackType_VIDEO, camera, time.Second/30, 3000)
	}
	alice.waitFor("bob's camera", func() bool { return alice.frames[bob.sid()+" video"] >= 30 })
	bob.waitFor("alice's camera", func() bool { return bob.frames[alice.sid()+" video"] >= 30 })
	start := alice.framesFrom(bob.sid(), video)
	time.Sleep(seconds)
	t.Logf("alice received %d of bob's frames in %v", alice.framesFrom(bob.sid(), video)-start, seconds)
	for _, c := range []*testClient{alice, bob} {
		c.locked(func() {
			for key, sequences := range c.sequences {
				repeated := 0
				for _, times := range sequences {
					repeated += times - 1
				}
				t.Logf("%s: %d packets of %s, %d of them again", c.identity, len(sequences), key, repeated)
			}
		})
	}
}

// sendClip publishes a track and sends a prepared clip on it in a loop.
func (c *testClient) sendClip(kind livekit.TrackType, clip [][]byte, interval time.Duration, samples uint32) {
	local := c.publish(kind)
	local.close() // the synthetic packets stop; the clip's take their place
	var payloader rtp.Payloader = &codecs.OpusPayloader{}
	if kind == livekit.TrackType_VIDEO {
		payloader = &codecs.VP8Payloader{}
	}
	packetizer := rtp.NewPacketizer(guestPacketSize, 0, randomSSRC(), payloader, rtp.NewRandomSequencer(), 90000)
	stop := make(chan struct{})
	c.t.Cleanup(func() { close(stop) })
	go func() {
		ticker := time.NewTicker(interval)
		defer ticker.Stop()
		for index := 0; ; index++ {
			select {
			case <-stop:
				return
			case <-ticker.C:
			}
			for _, packet := range packetizer.Packetize(clip[index%len(clip)], samples) {
				_ = local.track.WriteRTP(packet)
			}
		}
	}()
}
