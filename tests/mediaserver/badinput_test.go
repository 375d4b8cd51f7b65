package main

import (
	"net/url"
	"strings"
	"testing"

	"github.com/gorilla/websocket"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

// Whatever one client sends, the double keeps serving everyone else and
// says what it dropped.

func (c *testClient) stillAnswers(stamp int64) {
	c.t.Helper()
	_ = c.send(&livekit.SignalRequest{Message: &livekit.SignalRequest_PingReq{PingReq: &livekit.Ping{Timestamp: stamp}}})
	c.waitFor("a pong", func() bool {
		for _, pong := range c.messages["pong_resp"] {
			if pong.GetPongResp().LastPingTimestamp == stamp {
				return true
			}
		}
		return false
	})
}

func encoded(request *livekit.SignalRequest) []byte {
	raw, _ := proto.Marshal(request)
	return raw
}

func TestMalformedFramesAreDroppedAndTheConnectionLivesOn(t *testing.T) {
	d := startDouble(t)
	mallory := joined(d, "mallory")
	frames := []struct {
		name string
		kind int
		raw  []byte
	}{
		{"not protobuf", websocket.BinaryMessage, []byte{0xff, 0xff, 0xff, 0xff}},
		{"text", websocket.TextMessage, []byte("hello")},
		{"unknown member", websocket.BinaryMessage, []byte{0xf8, 0x06, 0x01}},
		{"trickle that is not JSON", websocket.BinaryMessage, encoded(&livekit.SignalRequest{
			Message: &livekit.SignalRequest_Trickle{Trickle: &livekit.TrickleRequest{CandidateInit: "{not json"}}})},
		{"answer without an offer", websocket.BinaryMessage, encoded(&livekit.SignalRequest{
			Message: &livekit.SignalRequest_Answer{Answer: &livekit.SessionDescription{Type: "answer", Sdp: "v=0", Id: 42}}})},
		{"offer that is no SDP", websocket.BinaryMessage, encoded(&livekit.SignalRequest{
			Message: &livekit.SignalRequest_Offer{Offer: &livekit.SessionDescription{Type: "offer", Sdp: "garbage", Id: 1}}})},
		{"a name of emoji, CJK, right-to-left and control characters", websocket.BinaryMessage,
			encoded(&livekit.SignalRequest{Message: &livekit.SignalRequest_AddTrack{AddTrack: &livekit.AddTrackRequest{
				Cid: "c\x00\u202e", Name: strings.Repeat("👋你好שלום\x07", 100), Type: livekit.TrackType_AUDIO}}})},
	}
	for index, frame := range frames {
		t.Run(frame.name, func(t *testing.T) {
			if err := mallory.sendFrame(frame.kind, frame.raw); err != nil {
				t.Fatal(err)
			}
			mallory.stillAnswers(int64(index + 1))
		})
	}
	mallory.locked(func() {
		name := mallory.messages["track_published"][0].GetTrackPublished().Track.Name
		if len([]rune(name)) != 256 || !strings.HasPrefix(name, "👋你好שלום\x07") {
			t.Errorf("a long track name was kept as %q", name)
		}
	})
}

func TestAnOversizedFrameClosesOnlyItsOwnConnection(t *testing.T) {
	d := startDouble(t)
	bob, mallory := joined(d, "bob"), joined(d, "mallory")
	_ = mallory.sendFrame(websocket.BinaryMessage, make([]byte, 2*1024*1024))
	mallory.waitFor("mallory's socket closed", func() bool { return mallory.closed })
	bob.stillAnswers(1)
	bob.waitFor("mallory gone", func() bool {
		for _, p := range bob.updates() {
			if p.Identity == "mallory" && p.State == livekit.ParticipantInfo_DISCONNECTED {
				return true
			}
		}
		return false
	})
}

func TestClientsThatVanishOrNeverAnswerLeaveTheRoomUsable(t *testing.T) {
	d := startDouble(t)
	silent := newTestClient(d, "silent") // never answers its subscriber offer
	if _, err := silent.dial(nil, nil); err != nil {
		t.Fatal(err)
	}
	go silent.read(silent.socket)
	silent.next("join")
	vanishing := newTestClient(d, "vanishing")
	if _, err := vanishing.dial(url.Values{}, nil); err != nil {
		t.Fatal(err)
	}
	_, _, _ = vanishing.socket.ReadMessage() // the join; the socket closes with the offer still open
	vanishing.close()
	latecomer := joined(d, "latecomer")
	eventually(t, "the latecomer's subscriber connection", func() bool {
		return latecomer.subscriber.ConnectionState() == webrtc.PeerConnectionStateConnected
	})
	silent.stillAnswers(7)
	eventually(t, "the vanished client out", func() bool {
		people := d.get("/state")["rooms"].([]any)[0].(map[string]any)["participants"].([]any)
		return len(people) == 2 && people[0].(map[string]any)["identity"] == "silent" &&
			people[1].(map[string]any)["identity"] == "latecomer"
	})
}

func TestBadDataPacketsAreDroppedAndGoodOnesStillFlow(t *testing.T) {
	d := startDouble(t)
	alice, bob := joined(d, "alice"), joined(d, "bob")
	topic := "t"
	alice.publishData("_reliable", userPacket("first", &topic))
	channel := alice.channels["_reliable"]
	_ = channel.Send([]byte("\xff\xfe not a packet"))
	_ = channel.Send(make([]byte, 70_000))
	alice.publishData("_reliable", userPacket(`{"n": 2}`, &topic))
	bob.waitFor("the two good packets", func() bool { return len(bob.data) >= 2 })
	bob.locked(func() {
		if len(bob.data) != 2 || string(bob.data[0].packet.GetUser().Payload) != "first" ||
			string(bob.data[1].packet.GetUser().Payload) != `{"n": 2}` {
			t.Errorf("bob received %d packets: %v", len(bob.data), bob.data)
		}
	})
}
