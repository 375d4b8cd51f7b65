package main

import (
	"fmt"
	"net"
	"os"
	"strings"
	"time"

	"github.com/pion/ice/v2"
	"github.com/pion/interceptor"
	"github.com/pion/logging"
	"github.com/pion/sdp/v3"
	"github.com/pion/webrtc/v3"
)

const (
	audioLevelURI  = "urn:ietf:params:rtp-hdrext:ssrc-audio-level"
	absSendTimeURI = "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"
	midURI         = "urn:ietf:params:rtp-hdrext:sdes:mid"
	mimeTypeRED    = "audio/red"
	// How long a description may wait for its own candidates; on loopback
	// they take milliseconds.
	gatheringPatience = 5 * time.Second

	dtlsRetransmissionInterval = 100 * time.Millisecond
	iceDisconnectedTimeout     = 10 * time.Second
	iceFailedTimeout           = 5 * time.Second
	iceKeepaliveInterval       = 2 * time.Second
)

// peerFactory makes the double's peer connections: LiveKit's codecs and
// header extensions, an SFU's RTCP (NACKs answered from a retransmission
// buffer, receiver reports and transport-wide congestion feedback to
// publishers), packets lost on purpose where a test asks, and ICE on one
// address only, loopback unless told otherwise.
type peerFactory struct {
	api  *webrtc.API
	loss *packetLoss
}

func newPeerFactory(iceAddress net.IP, adjustments ...func(*webrtc.SettingEngine)) (*peerFactory, error) {
	media := &webrtc.MediaEngine{}
	if err := registerCodecs(media); err != nil {
		return nil, err
	}
	registry := &interceptor.Registry{}
	loss := newPacketLoss()
	registry.Add(loss)
	for _, configure := range []func(*webrtc.MediaEngine, *interceptor.Registry) error{
		webrtc.ConfigureNack, webrtc.ConfigureTWCCSender, webrtc.ConfigureTWCCHeaderExtensionSender,
	} {
		if err := configure(media, registry); err != nil {
			return nil, err
		}
	}
	if err := webrtc.ConfigureRTCPReports(registry); err != nil {
		return nil, err
	}
	settings := webrtc.SettingEngine{}
	// pion logs only what PION_LOG_<LEVEL> asks for, and then beside the
	// double's own lines rather than on the output its launcher reads.
	logs := logging.NewDefaultLoggerFactory()
	logs.Writer = os.Stderr
	settings.LoggerFactory = logs
	// A LiveKit server sends a lost handshake flight again after a tenth of a
	// second, and gives up on a path as it does.
	settings.SetDTLSRetransmissionInterval(dtlsRetransmissionInterval)
	settings.SetICETimeouts(iceDisconnectedTimeout, iceFailedTimeout, iceKeepaliveInterval)
	settings.SetIncludeLoopbackCandidate(true)
	settings.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	settings.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	settings.SetIPFilter(func(ip net.IP) bool { return ip.Equal(iceAddress) })
	for _, adjust := range adjustments {
		adjust(&settings)
	}
	api := webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(settings))
	return &peerFactory{api: api, loss: loss}, nil
}

// registerCodecs offers what a LiveKit server offers its subscribers: VP8
// first, Opus with RED, and the audio-level, send-time and mid extensions.
func registerCodecs(media *webrtc.MediaEngine) error {
	videoFeedback := []webrtc.RTCPFeedback{{Type: "goog-remb"}, {Type: "ccm", Parameter: "fir"}}
	codecs := []struct {
		parameters webrtc.RTPCodecParameters
		kind       webrtc.RTPCodecType
	}{
		{webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8,
			ClockRate: 90000, RTCPFeedback: videoFeedback}, PayloadType: 96}, webrtc.RTPCodecTypeVideo},
		{webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
			ClockRate: 48000, Channels: 2, SDPFmtpLine: "minptime=10;useinbandfec=1"}, PayloadType: 111},
			webrtc.RTPCodecTypeAudio},
		{webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: mimeTypeRED,
			ClockRate: 48000, Channels: 2, SDPFmtpLine: "111/111"}, PayloadType: 63}, webrtc.RTPCodecTypeAudio},
	}
	for _, codec := range codecs {
		if err := media.RegisterCodec(codec.parameters, codec.kind); err != nil {
			return err
		}
	}
	extensions := []struct {
		uri   string
		kinds []webrtc.RTPCodecType
	}{
		{midURI, []webrtc.RTPCodecType{webrtc.RTPCodecTypeAudio, webrtc.RTPCodecTypeVideo}},
		{audioLevelURI, []webrtc.RTPCodecType{webrtc.RTPCodecTypeAudio}},
		{absSendTimeURI, []webrtc.RTPCodecType{webrtc.RTPCodecTypeAudio, webrtc.RTPCodecTypeVideo}},
	}
	for _, extension := range extensions {
		for _, kind := range extension.kinds {
			capability := webrtc.RTPHeaderExtensionCapability{URI: extension.uri}
			if err := media.RegisterHeaderExtension(capability, kind); err != nil {
				return err
			}
		}
	}
	return nil
}

func (f *peerFactory) newPeer() (*webrtc.PeerConnection, error) {
	return f.api.NewPeerConnection(webrtc.Configuration{BundlePolicy: webrtc.BundlePolicyMaxBundle})
}

// settledDescription sets a local description and returns it once its
// candidates are in, as the double sends them in the description unless
// told to trickle.
func settledDescription(pc *webrtc.PeerConnection, description webrtc.SessionDescription) (string, error) {
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(description); err != nil {
		return "", err
	}
	select {
	case <-gathered:
	case <-time.After(gatheringPatience):
		return "", fmt.Errorf("no candidates within %v", gatheringPatience)
	}
	return pc.LocalDescription().SDP, nil
}

// candidateInit is a candidate as the trickle message's JSON carries it.
type candidateInit struct {
	Candidate     string  `json:"candidate"`
	SDPMid        *string `json:"sdpMid,omitempty"`
	SDPMLineIndex *uint16 `json:"sdpMLineIndex,omitempty"`
}

// takeCandidates moves the candidates out of a description, for sending
// them as trickle messages as a real server does.
func takeCandidates(description string) (string, []candidateInit) {
	var kept []string
	var candidates []candidateInit
	index := -1
	mid := ""
	for _, line := range strings.Split(strings.TrimRight(description, "\r\n"), "\r\n") {
		switch {
		case strings.HasPrefix(line, "m="):
			index++
			mid = fmt.Sprint(index)
		case strings.HasPrefix(line, "a=mid:"):
			mid = strings.TrimPrefix(line, "a=mid:")
		}
		if strings.HasPrefix(line, "a=candidate:") {
			lineMid, lineIndex := mid, uint16(index)
			candidates = append(candidates, candidateInit{Candidate: strings.TrimPrefix(line, "a="),
				SDPMid: &lineMid, SDPMLineIndex: &lineIndex})
			continue
		}
		if line != "a=end-of-candidates" {
			kept = append(kept, line)
		}
	}
	// A candidate line comes after its section's mid in pion's output, so
	// every candidate above carries the right mid.
	return strings.Join(kept, "\r\n") + "\r\n", candidates
}

// stoppedMids are the m-lines of a client's offer that no longer send:
// port 0 (unless bundled, as max-bundle writes every m-line after the
// first), inactive or recvonly. Their tracks are unpublished.
func stoppedMids(description string) map[string]bool {
	parsed := sdp.SessionDescription{}
	stopped := map[string]bool{}
	if err := parsed.Unmarshal([]byte(description)); err != nil {
		return stopped
	}
	for _, media := range parsed.MediaDescriptions {
		mid, ok := media.Attribute("mid")
		if !ok || media.MediaName.Media == "application" {
			continue
		}
		_, bundleOnly := media.Attribute("bundle-only")
		_, inactive := media.Attribute("inactive")
		_, recvonly := media.Attribute("recvonly")
		if (media.MediaName.Port.Value == 0 && !bundleOnly) || inactive || recvonly {
			stopped[mid] = true
		}
	}
	return stopped
}

// iceUfrag is a description's first ICE user fragment: a new one restarts ICE.
func iceUfrag(description string) string {
	for _, line := range strings.Split(description, "\r\n") {
		if strings.HasPrefix(line, "a=ice-ufrag:") {
			return strings.TrimPrefix(line, "a=ice-ufrag:")
		}
	}
	return ""
}
