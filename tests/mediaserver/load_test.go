package main

import (
	"bufio"
	"fmt"
	"net/url"
	"os"
	"os/exec"
	"strings"
	"syscall"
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
// double as its line does ("ws://… control http://…"), and
// PLENDIX_MEDIA_CONTROL_SECRET the secret its control port was given;
// without a double named the test is skipped.
func TestA720pCallThroughARunningDouble(t *testing.T) {
	target := strings.Fields(os.Getenv("PLENDIX_DOUBLE_LOAD"))
	if len(target) != 3 && !(len(target) == 1 && target[0] == "here") {
		t.Skip("no running double named in PLENDIX_DOUBLE_LOAD")
	}
	seconds, _ := time.ParseDuration(os.Getenv("PLENDIX_DOUBLE_LOAD_SECONDS") + "s")
	var d *testDouble
	if target[0] == "here" {
		d = startDouble(t)
	} else {
		d = &testDouble{t: t, url: target[0], control: target[2],
			controlSecret: os.Getenv("PLENDIX_MEDIA_CONTROL_SECRET")}
	}
	alice, bob := startA720pCall(d)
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

// BenchmarkA720pCall measures what the double's own process spends on a
// two-party 720p call, each op one second of it: both people send a real
// 720p VP8 camera at 30 frames a second (about 1.4 Mbit/s) and an Opus
// voice, and the double's CPU time from /proc is reported as a share of one
// core and per packet it forwarded. A loaded machine costs more per packet,
// so the load average is logged beside. Run as
//
//	livekit-double-tests -test.run '^$' -test.bench A720pCall -test.benchtime 20x
//
// The double is the program beside these tests (or PLENDIX_DOUBLE_PROGRAM);
// with PLENDIX_DOUBLE_CPU_PROFILE it writes its CPU profile there.
func BenchmarkA720pCall(b *testing.B) {
	d, pid := runDoubleProgram(b)
	startA720pCall(d)
	packets := packetsTaken(d)
	cpu := processCPU(b, pid)
	started := time.Now()
	b.ResetTimer()
	for i := 0; i < b.N; i++ {
		time.Sleep(time.Second)
	}
	b.StopTimer()
	elapsed := time.Since(started)
	cpu = processCPU(b, pid) - cpu
	packets = packetsTaken(d) - packets
	b.ReportMetric(100*cpu.Seconds()/elapsed.Seconds(), "%core")
	b.ReportMetric(float64(cpu.Microseconds())/float64(packets), "cpu-µs/packet")
	if load, err := os.ReadFile("/proc/loadavg"); err == nil {
		b.Logf("%d packets forwarded in %v; load average %s", packets, elapsed.Round(time.Millisecond),
			strings.Join(strings.Fields(string(load))[:3], " "))
	}
}

// startA720pCall has alice and bob send each other their 720p camera and
// voice, and returns once each receives the other's video.
func startA720pCall(d *testDouble) (alice, bob *testClient) {
	d.t.Helper()
	camera, err := guestClip(callMedia(), "camera720.ogg")
	if err != nil {
		d.t.Fatal(err)
	}
	voice, err := guestClip(callMedia(), "tone.ogg")
	if err != nil {
		d.t.Fatal(err)
	}
	alice, bob = newTestClient(d, "alice"), newTestClient(d, "bob")
	for _, c := range []*testClient{alice, bob} {
		c.connect(url.Values{})
		c.sendClip(livekit.TrackType_AUDIO, voice, 20*time.Millisecond, 960)
		c.sendClip(livekit.TrackType_VIDEO, camera, time.Second/30, 3000)
	}
	alice.waitFor("bob's camera", func() bool { return alice.frames[bob.sid()+" video"] >= 30 })
	bob.waitFor("alice's camera", func() bool { return bob.frames[alice.sid()+" video"] >= 30 })
	return alice, bob
}

// callMedia is the folder of the call's clips (camera720.ogg, tone.ogg):
// PLENDIX_DOUBLE_LOAD_MEDIA, else the guests' media the build prepares.
func callMedia() string {
	for _, variable := range []string{"PLENDIX_DOUBLE_LOAD_MEDIA", "PLENDIX_GUEST_MEDIA"} {
		if folder := os.Getenv(variable); folder != "" {
			return folder
		}
	}
	return besideProgram("guest-media")
}

// runDoubleProgram starts the double's program, as the C++ tests do, and
// returns it with its process id; it stops when the benchmark ends.
func runDoubleProgram(b testing.TB) (*testDouble, int) {
	program := os.Getenv("PLENDIX_DOUBLE_PROGRAM")
	if program == "" {
		program = besideProgram("livekit-double")
	}
	if _, err := os.Stat(program); err != nil {
		b.Skip("no double's program to run: ", err)
	}
	command := exec.Command(program)
	if profile := os.Getenv("PLENDIX_DOUBLE_CPU_PROFILE"); profile != "" {
		command.Args = append(command.Args, "--cpu-profile", profile)
	}
	controlSecret := randomID()
	command.Env = append(os.Environ(), "PLENDIX_MEDIA_API_KEY=bench-key", "PLENDIX_MEDIA_API_SECRET="+randomID(),
		"PLENDIX_MEDIA_CONTROL_SECRET="+controlSecret)
	output, err := command.StdoutPipe()
	if err != nil {
		b.Fatal(err)
	}
	if err := command.Start(); err != nil {
		b.Fatal(err)
	}
	b.Cleanup(func() {
		_ = command.Process.Signal(syscall.SIGTERM) // lets it finish its profile
		_ = command.Wait()
	})
	line, err := bufio.NewReader(output).ReadString('\n')
	words := strings.Fields(line)
	if err != nil || len(words) < 3 || words[len(words)-2] != "control" {
		b.Fatalf("the double did not say where it listens: %q %v", line, err)
	}
	return &testDouble{t: b, url: words[len(words)-3], control: words[len(words)-1], controlSecret: controlSecret},
		command.Process.Pid
}

// packetsTaken counts the packets the double took from every publisher; in
// a call of two, each goes on to one subscriber.
func packetsTaken(d *testDouble) int64 {
	total := int64(0)
	for _, r := range d.get("/state")["rooms"].([]any) {
		for _, p := range r.(map[string]any)["participants"].([]any) {
			for _, count := range p.(map[string]any)["packets_received"].(map[string]any) {
				total += int64(count.(float64))
			}
		}
	}
	return total
}

// processCPU is a process's CPU time so far, user and system, from
// /proc/PID/stat (in the kernel's 100 ticks a second).
func processCPU(b testing.TB, pid int) time.Duration {
	raw, err := os.ReadFile(fmt.Sprintf("/proc/%d/stat", pid))
	if err != nil {
		b.Fatal(err)
	}
	// The fields after the command's name, which may hold spaces, start at
	// the state; user and system time are the 12th and 13th of them.
	fields := strings.Fields(string(raw[strings.LastIndexByte(string(raw), ')')+1:]))
	var user, system int64
	if _, err := fmt.Sscan(fields[11], &user); err != nil {
		b.Fatal(err)
	}
	if _, err := fmt.Sscan(fields[12], &system); err != nil {
		b.Fatal(err)
	}
	return time.Duration(user+system) * 10 * time.Millisecond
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
