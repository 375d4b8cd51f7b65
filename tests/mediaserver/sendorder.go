package main

import (
	"sync"

	"github.com/pion/interceptor"
	"github.com/pion/rtp"
)

// sendOrder makes a packet's transport-wide number and its way to the
// socket one step for each subscriber's connection, as a LiveKit server's
// pacer sends a subscriber's packets one at a time. Its tracks are written
// from goroutines of their own, and pion numbers a packet before it is
// written: without it, packets reach the subscriber out of their numbers'
// order. A receiver that reports at each frame's end, as GStreamer's does,
// reports a packet that comes after a higher number it has reported already
// as lost, so a loss-free path looks lossy and the downlink is cut.
type sendOrderFactory struct{}

func (sendOrderFactory) NewInterceptor(string) (interceptor.Interceptor, error) {
	return &sendOrder{}, nil
}

type sendOrder struct {
	interceptor.NoOp
	mu sync.Mutex
}

func (s *sendOrder) BindLocalStream(_ *interceptor.StreamInfo, writer interceptor.RTPWriter) interceptor.RTPWriter {
	return interceptor.RTPWriterFunc(func(header *rtp.Header, payload []byte,
		attributes interceptor.Attributes) (int, error) {
		s.mu.Lock()
		defer s.mu.Unlock()
		return writer.Write(header, payload, attributes)
	})
}
