package main

import (
	"sync"

	"github.com/pion/interceptor"
	"github.com/pion/rtp"
)

// resendGate stands between a subscriber connection's retransmission buffer
// and its transport-wide numbering, and lets no packet go out again that was
// first sent before the subscriber's layers were lowered for congestion: the
// receiver asks for everything the congested path dropped, and sending all
// of it again would keep the path congested long after the lower layers
// began, where the new layer's key frame makes those packets useless. It
// sits above the numbering, so that a packet it holds back is none the
// estimator waits for.
type resendGate struct {
	mu      sync.Mutex
	streams map[uint32]*gatedStream // by the SSRC a subscriber receives
}

type gatedStream struct {
	started bool
	highest uint16
	// Resends of packets before this one are held back, once set.
	floor    uint16
	hasFloor bool
	refused  int64
}

func newResendGate() *resendGate {
	return &resendGate{streams: map[uint32]*gatedStream{}}
}

func (g *resendGate) NewInterceptor(string) (interceptor.Interceptor, error) {
	return &gateInterceptor{gate: g}, nil
}

// closeBefore holds back, from now on, the resends of everything a stream
// has sent so far.
func (g *resendGate) closeBefore(ssrc uint32) {
	g.mu.Lock()
	defer g.mu.Unlock()
	if stream := g.streams[ssrc]; stream != nil && stream.started {
		stream.floor, stream.hasFloor = stream.highest+1, true
	}
}

// passes says whether a packet goes on: every first sending does.
func (g *resendGate) passes(header *rtp.Header) bool {
	g.mu.Lock()
	defer g.mu.Unlock()
	stream := g.streams[header.SSRC]
	if stream == nil {
		stream = &gatedStream{}
		g.streams[header.SSRC] = stream
	}
	if !stream.started || int16(header.SequenceNumber-stream.highest) > 0 {
		stream.started, stream.highest = true, header.SequenceNumber
		return true
	}
	if stream.hasFloor && int16(header.SequenceNumber-stream.floor) < 0 {
		stream.refused++
		return false
	}
	return true
}

func (g *resendGate) forget(ssrc uint32) {
	g.mu.Lock()
	defer g.mu.Unlock()
	delete(g.streams, ssrc)
}

type gateInterceptor struct {
	interceptor.NoOp
	gate *resendGate
}

func (i *gateInterceptor) BindLocalStream(info *interceptor.StreamInfo,
	writer interceptor.RTPWriter) interceptor.RTPWriter {
	return interceptor.RTPWriterFunc(func(header *rtp.Header, payload []byte,
		attributes interceptor.Attributes) (int, error) {
		if !i.gate.passes(header) {
			return header.MarshalSize() + len(payload), nil
		}
		return writer.Write(header, payload, attributes)
	})
}

func (i *gateInterceptor) UnbindLocalStream(info *interceptor.StreamInfo) {
	i.gate.forget(info.SSRC)
}
