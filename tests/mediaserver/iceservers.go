package main

import (
	"encoding/json"
	"fmt"
	"net"

	"github.com/pion/webrtc/v3"
	"plendix.test/livekit"
)

// parseICEServers reads the STUN and TURN servers a LiveKit deployment hands
// its clients in every join and reconnect response, as a test names them: a
// JSON list of {"urls": [...], "username": "...", "credential": "..."}.
func parseICEServers(text string) ([]*livekit.ICEServer, error) {
	if text == "" {
		return nil, nil
	}
	var named []struct {
		URLs       []string `json:"urls"`
		Username   string   `json:"username"`
		Credential string   `json:"credential"`
	}
	if err := json.Unmarshal([]byte(text), &named); err != nil {
		return nil, fmt.Errorf("ICE servers: %v", err)
	}
	servers := make([]*livekit.ICEServer, 0, len(named))
	for _, server := range named {
		if len(server.URLs) == 0 {
			return nil, fmt.Errorf("ICE servers: a server without an address")
		}
		servers = append(servers, &livekit.ICEServer{Urls: server.URLs, Username: server.Username,
			Credential: server.Credential})
	}
	return servers, nil
}

// offerICEOverTCP has the peer connections take ICE over TCP as well, as a
// LiveKit server does for clients whose UDP is blocked: one passive TCP
// port for every connection, on the double's address. It gives back the
// port.
func offerICEOverTCP(address net.IP) (func(*webrtc.SettingEngine), int, error) {
	listener, err := net.ListenTCP("tcp4", &net.TCPAddr{IP: address})
	if err != nil {
		return nil, 0, err
	}
	mux := webrtc.NewICETCPMux(nil, listener, 8)
	return func(settings *webrtc.SettingEngine) {
		settings.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4, webrtc.NetworkTypeTCP4})
		settings.SetICETCPMux(mux)
	}, listener.Addr().(*net.TCPAddr).Port, nil
}
