package main

import (
	"sync"

	"github.com/pion/interceptor"
	"github.com/pion/rtp"
)

// packetLoss loses chosen packets on their way out to a subscriber, after
// the retransmission buffer has kept them, so that a test can lose one
// packet for certain and see whether the receiver asks for it again: a
// packet that goes out a second time is a retransmission.
type packetLoss struct {
	mu      sync.Mutex
	streams map[uint32]*lossyStream // by the SSRC a subscriber receives
}

type lossyStream struct {
	toLose    int
	started   bool
	highest   uint16
	lost      int64
	resent    int64
	delivered int64
}

func newPacketLoss() *packetLoss {
	return &packetLoss{streams: map[uint32]*lossyStream{}}
}

// NewInterceptor makes the loss one connection's outgoing packets pass
// through; it comes before the retransmission buffer in the registry, so
// that it sits between that buffer and the wire.
func (l *packetLoss) NewInterceptor(string) (interceptor.Interceptor, error) {
	return &lossInterceptor{loss: l}, nil
}

// lose loses the next count packets of a stream.
func (l *packetLoss) lose(ssrc uint32, count int) {
	l.mu.Lock()
	defer l.mu.Unlock()
	l.stream(ssrc).toLose += count
}

// counts says how many packets of a stream were lost on purpose and how
// many went out again.
func (l *packetLoss) counts(ssrc uint32) (lost, resent int64) {
	l.mu.Lock()
	defer l.mu.Unlock()
	if stream := l.streams[ssrc]; stream != nil {
		return stream.lost, stream.resent
	}
	return 0, 0
}

func (l *packetLoss) stream(ssrc uint32) *lossyStream {
	stream := l.streams[ssrc]
	if stream == nil {
		stream = &lossyStream{}
		l.streams[ssrc] = stream
	}
	return stream
}

// passes counts a packet going out and says whether it goes on.
func (l *packetLoss) passes(header *rtp.Header) bool {
	l.mu.Lock()
	defer l.mu.Unlock()
	stream := l.streams[header.SSRC]
	if stream == nil {
		return true
	}
	if stream.started && int16(header.SequenceNumber-stream.highest) <= 0 {
		stream.resent++
		return true
	}
	stream.started, stream.highest = true, header.SequenceNumber
	if stream.toLose > 0 && stream.delivered > 0 {
		stream.toLose--
		stream.lost++
		return false
	}
	stream.delivered++
	return true
}

func (l *packetLoss) forget(ssrc uint32) {
	l.mu.Lock()
	defer l.mu.Unlock()
	delete(l.streams, ssrc)
}

type lossInterceptor struct {
	interceptor.NoOp
	loss *packetLoss
}

func (i *lossInterceptor) BindLocalStream(info *interceptor.StreamInfo,
	writer interceptor.RTPWriter) interceptor.RTPWriter {
	return interceptor.RTPWriterFunc(func(header *rtp.Header, payload []byte,
		attributes interceptor.Attributes) (int, error) {
		if !i.loss.passes(header) {
			return header.MarshalSize() + len(payload), nil
		}
		return writer.Write(header, payload, attributes)
	})
}

func (i *lossInterceptor) UnbindLocalStream(info *interceptor.StreamInfo) {
	i.loss.forget(info.SSRC)
}
