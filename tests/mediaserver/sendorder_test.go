package main

import (
	"runtime"
	"sync"
	"testing"

	"github.com/pion/interceptor"
	"github.com/pion/interceptor/pkg/twcc"
	"github.com/pion/rtp"
	"github.com/pion/sdp/v3"
)

// Packets written at once from several tracks reach the socket in the order
// of their transport-wide numbers.
func TestASubscribersPacketsLeaveInTheOrderOfTheirTransportWideNumbers(t *testing.T) {
	const extensionID, tracks, packets = 5, 8, 500
	numbering, err := twcc.NewHeaderExtensionInterceptor()
	if err != nil {
		t.Fatal(err)
	}
	registry := &interceptor.Registry{}
	registry.Add(numbering)
	registry.Add(sendOrderFactory{})
	chain, err := registry.Build("")
	if err != nil {
		t.Fatal(err)
	}
	var mu sync.Mutex
	var sent []uint16
	socket := interceptor.RTPWriterFunc(func(header *rtp.Header, _ []byte, _ interceptor.Attributes) (int, error) {
		runtime.Gosched() // a write takes time, in which another track's packet may be numbered
		var number rtp.TransportCCExtension
		if err := number.Unmarshal(header.GetExtension(extensionID)); err != nil {
			t.Error(err)
		}
		mu.Lock()
		sent = append(sent, number.TransportSequence)
		mu.Unlock()
		return 0, nil
	})
	var writing sync.WaitGroup
	for track := 0; track < tracks; track++ {
		writer := chain.BindLocalStream(&interceptor.StreamInfo{SSRC: uint32(track + 1),
			RTPHeaderExtensions: []interceptor.RTPHeaderExtension{{URI: sdp.TransportCCURI, ID: extensionID}}}, socket)
		writing.Add(1)
		go func() {
			defer writing.Done()
			for i := 0; i < packets; i++ {
				_, _ = writer.Write(&rtp.Header{Version: 2}, nil, nil)
			}
		}()
	}
	writing.Wait()
	for i := 1; i < len(sent); i++ {
		if sent[i] != sent[i-1]+1 {
			t.Fatalf("packet %d left with number %d after %d", i, sent[i], sent[i-1])
		}
	}
}
