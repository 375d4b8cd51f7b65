package main

import (
	"fmt"
	"net"
	"os"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/pion/ice/v2"
	"github.com/pion/interceptor"
	"github.com/pion/interceptor/pkg/cc"
	"github.com/pion/interceptor/pkg/gcc"
	"github.com/pion/logging"
	"github.com/pion/sdp/v3"
	"github.com/pion/webrtc/v3"
)

const (
	audioLevelURI  = "urn:ietf:params:rtp-hdrext:ssrc-audio-level"
	absSendTimeURI = "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"
	midURI         = "urn:ietf:params:rtp-hdrext:sdes:mid"
	ridURI         = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"
	repairedRidURI = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id"
	mimeTypeRED    = "audio/red"
	// How long a description may wait for its own candidates; on loopback
	// they take milliseconds.
	gatheringPatience = 5 * time.Second
	// Where a subscriber's downlink estimate starts: the double sends what
	// each subscriber asks for until its feedback says the path carries
	// less, as a server allocates before it has measured anything.
	initialDownlinkEstimate = 10_000_000

	dtlsRetransmissionInterval = 100 * time.Millisecond
	iceDisconnectedTimeout     = 10 * time.Second
	iceFailedTimeout           = 5 * time.Second
	iceKeepaliveInterval       = 2 * time.Second
)

// peerFactory makes the double's peer connections: LiveKit's codecs and
// header extensions, an SFU's RTCP, packets lost on purpose where a test
// asks, and ICE on one address only, loopback unless told otherwise.
//
// A client's publisher connection takes RID simulcast (the mid and RID
// extensions), asks for lost packets again and sends receiver reports and
// transport-wide congestion feedback. A subscriber connection answers NACKs
// from a retransmission buffer, numbers every packet for transport-wide
// feedback and estimates the subscriber's downlink from that feedback
// (Google's congestion control), which picks the layers it is sent.
type peerFactory struct {
	publishing  *webrtc.API
	subscribing *webrtc.API
	// publishingWithoutRed answers a publisher's audio with Opus alone, as a
	// server that takes no RED does; publishersWithoutRed picks it.
	publishingWithoutRed *webrtc.API
	publishersWithoutRed atomic.Bool
	loss                 *packetLoss
	resends              *resendGate

	// The estimator of the subscriber connection being made: the
	// congestion controller hands each new connection's estimator over while
	// the connection is built.
	estimatorMu sync.Mutex
	estimator   *downlinkEstimator
	// Set before the first connection: subscribers are sent what they ask
	// for, whatever their feedback says. On a machine busy enough that a
	// packet waits for a processor, the delay-based estimate reads that wait
	// as congestion; a test of something other than the downlink's
	// bandwidth then starts the double so.
	unestimatedDownlinks bool
}

func newPeerFactory(iceAddress net.IP, adjustments ...func(*webrtc.SettingEngine)) (*peerFactory, error) {
	settings := peerSettings(iceAddress, adjustments...)
	f := &peerFactory{loss: newPacketLoss(), resends: newResendGate()}
	var err error
	if f.publishing, err = publishingAPI(settings, true); err != nil {
		return nil, err
	}
	if f.publishingWithoutRed, err = publishingAPI(settings, false); err != nil {
		return nil, err
	}
	if f.subscribing, err = f.subscribingAPI(settings); err != nil {
		return nil, err
	}
	return f, nil
}

// peerSettings gathers candidates on one address only, over UDP.
func peerSettings(iceAddress net.IP, adjustments ...func(*webrtc.SettingEngine)) webrtc.SettingEngine {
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
	return settings
}

// publishingAPI makes connections that take RID simulcast, and RED where
// red says; interceptors given see what arrives before the connection's own
// do.
func publishingAPI(settings webrtc.SettingEngine, red bool, first ...interceptor.Factory) (*webrtc.API, error) {
	media := &webrtc.MediaEngine{}
	if err := registerCodecs(media, red, ridURI, repairedRidURI); err != nil {
		return nil, err
	}
	registry := &interceptor.Registry{}
	for _, factory := range first {
		registry.Add(factory)
	}
	if err := webrtc.ConfigureNack(media, registry); err != nil {
		return nil, err
	}
	if err := webrtc.ConfigureTWCCSender(media, registry); err != nil {
		return nil, err
	}
	if err := webrtc.ConfigureRTCPReports(registry); err != nil {
		return nil, err
	}
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(settings)), nil
}

// subscribingAPI's interceptors see a packet from the last added to the
// first: it is kept for retransmission, passes the resend gate, waits for
// the connection's packet before it to be written, is given its
// transport-wide number, noted by the estimator as sent, and only then may
// it be lost on purpose. A retransmission thus goes out with a number of its
// own, as the feedback on it must tell the estimator of a packet that
// arrived late and not of a stale one that was lost.
func (f *peerFactory) subscribingAPI(settings webrtc.SettingEngine) (*webrtc.API, error) {
	media := &webrtc.MediaEngine{}
	if err := registerCodecs(media, true); err != nil {
		return nil, err
	}
	media.RegisterFeedback(webrtc.RTCPFeedback{Type: webrtc.TypeRTCPFBTransportCC}, webrtc.RTPCodecTypeVideo)
	registry := &interceptor.Registry{}
	registry.Add(f.loss)
	controller, err := cc.NewInterceptor(func() (cc.BandwidthEstimator, error) {
		estimator, err := gcc.NewSendSideBWE(gcc.SendSideBWEInitialBitrate(initialDownlinkEstimate),
			gcc.SendSideBWEPacer(gcc.NewNoOpPacer()))
		return &downlinkEstimator{BandwidthEstimator: estimator}, err
	})
	if err != nil {
		return nil, err
	}
	controller.OnNewPeerConnection(func(_ string, estimator cc.BandwidthEstimator) {
		f.estimator, _ = estimator.(*downlinkEstimator)
	})
	registry.Add(controller)
	if err := webrtc.ConfigureTWCCHeaderExtensionSender(media, registry); err != nil {
		return nil, err
	}
	registry.Add(sendOrderFactory{})
	registry.Add(f.resends)
	if err := webrtc.ConfigureNack(media, registry); err != nil {
		return nil, err
	}
	if err := webrtc.ConfigureRTCPReports(registry); err != nil {
		return nil, err
	}
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(settings)), nil
}

// LiveKit's sound codecs: Opus, and RED around it.
var (
	opusCapability = webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus, ClockRate: 48000, Channels: 2,
		SDPFmtpLine: "minptime=10;useinbandfec=1"}
	redCapability = webrtc.RTPCodecCapability{MimeType: mimeTypeRED, ClockRate: 48000, Channels: 2,
		SDPFmtpLine: "111/111"}
)

// registerCodecs offers what a LiveKit server offers: VP8 first, Opus with
// RED (unless red says not), and the audio-level, send-time and mid
// extensions, with more video extensions where given.
func registerCodecs(media *webrtc.MediaEngine, red bool, videoExtensions ...string) error {
	videoFeedback := []webrtc.RTCPFeedback{{Type: "goog-remb"}, {Type: "ccm", Parameter: "fir"}}
	codecs := []struct {
		parameters webrtc.RTPCodecParameters
		kind       webrtc.RTPCodecType
	}{
		{webrtc.RTPCodecParameters{RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8,
			ClockRate: 90000, RTCPFeedback: videoFeedback}, PayloadType: 96}, webrtc.RTPCodecTypeVideo},
		{webrtc.RTPCodecParameters{RTPCodecCapability: opusCapability, PayloadType: 111}, webrtc.RTPCodecTypeAudio},
		{webrtc.RTPCodecParameters{RTPCodecCapability: redCapability, PayloadType: 63}, webrtc.RTPCodecTypeAudio},
	}
	if !red {
		codecs = codecs[:len(codecs)-1]
	}
	for _, codec := range codecs {
		if err := media.RegisterCodec(codec.parameters, codec.kind); err != nil {
			return err
		}
	}
	both := []webrtc.RTPCodecType{webrtc.RTPCodecTypeAudio, webrtc.RTPCodecTypeVideo}
	extensions := map[string][]webrtc.RTPCodecType{midURI: both, audioLevelURI: {webrtc.RTPCodecTypeAudio},
		absSendTimeURI: both}
	for _, uri := range videoExtensions {
		extensions[uri] = []webrtc.RTPCodecType{webrtc.RTPCodecTypeVideo}
	}
	for _, uri := range append([]string{midURI, audioLevelURI, absSendTimeURI}, videoExtensions...) {
		for _, kind := range extensions[uri] {
			if err := media.RegisterHeaderExtension(webrtc.RTPHeaderExtensionCapability{URI: uri}, kind); err != nil {
				return err
			}
		}
	}
	return nil
}

// newPublisherPeer is the connection a client publishes on.
func (f *peerFactory) newPublisherPeer() (*webrtc.PeerConnection, error) {
	api := f.publishing
	if f.publishersWithoutRed.Load() {
		api = f.publishingWithoutRed
	}
	return api.NewPeerConnection(webrtc.Configuration{BundlePolicy: webrtc.BundlePolicyMaxBundle})
}

// newSubscriberPeer is the connection a client receives on, with the
// estimator of its downlink (nil where downlinks are not estimated).
func (f *peerFactory) newSubscriberPeer() (*webrtc.PeerConnection, *downlinkEstimator, error) {
	f.estimatorMu.Lock()
	defer f.estimatorMu.Unlock()
	f.estimator = nil
	pc, err := f.subscribing.NewPeerConnection(webrtc.Configuration{BundlePolicy: webrtc.BundlePolicyMaxBundle})
	if f.unestimatedDownlinks {
		return pc, nil, err
	}
	return pc, f.estimator, err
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

// soundTracks are the track ids (a=msid's second part, a client's cid) of
// a description's audio m-lines, by mid.
func soundTracks(description string) map[string]string {
	parsed := sdp.SessionDescription{}
	tracks := map[string]string{}
	if err := parsed.Unmarshal([]byte(description)); err != nil {
		return tracks
	}
	for _, media := range parsed.MediaDescriptions {
		mid, hasMid := media.Attribute("mid")
		msid, hasMsid := media.Attribute("msid")
		if parts := strings.Fields(msid); media.MediaName.Media == "audio" && hasMid && hasMsid && len(parts) == 2 {
			tracks[mid] = parts[1]
		}
	}
	return tracks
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
