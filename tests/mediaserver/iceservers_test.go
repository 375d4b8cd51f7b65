package main

import (
	"testing"

	"google.golang.org/protobuf/proto"
	"plendix.test/livekit"
)

// The double hands its clients the STUN and TURN servers it was given, in
// every join and reconnect response, as a LiveKit deployment does.
func TestTheJoinAndTheResumeNameTheICEServers(t *testing.T) {
	servers, err := parseICEServers(`[{"urls": ["turn:turn.example.com:3478?transport=udp",
		"turns:turn.example.com:443?transport=tcp"], "username": "ada", "credential": "s3cret/+="}]`)
	if err != nil {
		t.Fatal(err)
	}
	d := startDouble(t)
	d.server.iceServers = servers
	alice := joined(d, "alice")
	alice.locked(func() {
		if !equalICEServers(alice.join.IceServers, servers) {
			t.Errorf("the join names %v", alice.join.IceServers)
		}
	})
	alice.resume()
	if named := alice.next("reconnect").GetReconnect().IceServers; !equalICEServers(named, servers) {
		t.Errorf("the reconnect names %v", named)
	}
}

func TestICEServersAreReadOrRefused(t *testing.T) {
	for _, bad := range []string{`{"urls": ["turn:a"]}`, `[{"username": "ada"}]`, `[{"urls": "turn:a"}]`, `[`} {
		if _, err := parseICEServers(bad); err == nil {
			t.Errorf("%s was taken", bad)
		}
	}
	if servers, err := parseICEServers(""); err != nil || servers != nil {
		t.Errorf("no servers gave %v, %v", servers, err)
	}
}

func equalICEServers(a, b []*livekit.ICEServer) bool {
	if len(a) != len(b) {
		return false
	}
	for i := range a {
		if !proto.Equal(a[i], b[i]) {
			return false
		}
	}
	return true
}
