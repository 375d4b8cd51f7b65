// The LiveKit media server double for Plendix's tests and try-out.
//
// It speaks LiveKit's v0 client signalling on ws://127.0.0.1:PORT/rtc and
// forwards audio, video and data between the people in a room as an SFU
// does: packets as they come, never decoded. It takes scripted events on a
// loopback HTTP control port. The API key and secret, and the secret the
// control port asks of every request, come from the environment
// (PLENDIX_MEDIA_API_KEY, PLENDIX_MEDIA_API_SECRET,
// PLENDIX_MEDIA_CONTROL_SECRET), never from the command line, where other
// users of the machine could read them.
//
// Once it listens it prints one line on standard output:
//
//	media server double listening on ws://127.0.0.1:P control http://127.0.0.1:C
package main

import (
	"errors"
	"flag"
	"fmt"
	"net"
	"net/http"
	"os"
	"os/signal"
	"path/filepath"
	"runtime"
	"runtime/pprof"
	"strings"
	"syscall"
	"time"

	"github.com/pion/webrtc/v3"
)

var started = time.Now()

// logf writes one line on standard error, so that standard output keeps
// only the line that says where the double listens.
func logf(format string, args ...any) {
	fmt.Fprintf(os.Stderr, "[media %8d ms] %s\n", time.Since(started).Milliseconds(), fmt.Sprintf(format, args...))
}

type guestSeats []string

func (g *guestSeats) String() string        { return strings.Join(*g, ",") }
func (g *guestSeats) Set(seat string) error { *g = append(*g, seat); return nil }

// One thread carries a call's packets with room to spare. Each packet
// passes between several of pion's goroutines, and with a second thread the
// runtime wakes that thread for nearly every hand-over: those wake-ups cost
// more than the packets (a 720p call took one and a half to two times the
// CPU on two threads, the more the busier the machine: BenchmarkA720pCall).
const threads = 1

func main() {
	runtime.GOMAXPROCS(threads)
	port := flag.Int("port", 0, "signalling port; 0 picks a free one")
	controlPort := flag.Int("control-port", 0, "control port; 0 picks a free one")
	lifetime := flag.Float64("lifetime", 3600, "seconds after which the double exits by itself")
	address := flag.String("address", "127.0.0.1", "the one address it listens and gathers ICE candidates on")
	media := flag.String("guest-media", besideProgram("guest-media"), "folder of the guests' prepared media")
	profile := flag.String("cpu-profile", "", "write a CPU profile of the whole run to this file")
	iceServers := flag.String("ice-servers", "",
		`STUN and TURN servers for the join and reconnect responses, JSON: [{"urls": [...], "username": "...", "credential": "..."}]`)
	iceTCP := flag.Bool("ice-tcp", false, "take ICE over TCP as well, on one port of its own")
	estimateDownlinks := flag.Bool("estimate-downlinks", true,
		"choose what each subscriber is sent by the estimate of its downlink; false sends what it asks for")
	var seats guestSeats
	flag.Var(&seats, "guest", "seat a scripted guest in a room from the start (ROOM=NAME)")
	flag.Parse()
	if *profile != "" {
		stop, err := profileCPU(*profile)
		if err != nil {
			fmt.Fprintf(os.Stderr, "media server double: %v\n", err)
			os.Exit(2)
		}
		defer stop()
	}
	offered := offer{iceServers: *iceServers, iceTCP: *iceTCP}
	if err := run(*address, *port, *controlPort, time.Duration(*lifetime*float64(time.Second)), *media, seats,
		offered, *estimateDownlinks); err != nil {
		fmt.Fprintf(os.Stderr, "media server double: %v\n", err)
		os.Exit(2)
	}
}

// profileCPU writes a CPU profile (`go tool pprof`) until the returned stop.
func profileCPU(path string) (stop func(), err error) {
	file, err := os.Create(path)
	if err != nil {
		return nil, err
	}
	if err := pprof.StartCPUProfile(file); err != nil {
		file.Close()
		return nil, err
	}
	return func() {
		pprof.StopCPUProfile()
		file.Close()
	}, nil
}

func besideProgram(name string) string {
	program, err := os.Executable()
	if err != nil {
		return name
	}
	return filepath.Join(filepath.Dir(program), name)
}

// offer is what the double offers its clients' ICE agents beyond UDP to
// itself.
type offer struct {
	iceServers string
	iceTCP     bool
}

func run(address string, port, controlPort int, lifetime time.Duration, media string, seats []string,
	offered offer, estimateDownlinks bool) error {
	ip := net.ParseIP(address)
	if ip == nil {
		return fmt.Errorf("not an address: %q", address)
	}
	k, err := newKeys(os.Getenv("PLENDIX_MEDIA_API_KEY"), os.Getenv("PLENDIX_MEDIA_API_SECRET"))
	if err != nil {
		return err
	}
	iceServers, err := parseICEServers(offered.iceServers)
	if err != nil {
		return err
	}
	var adjustments []func(*webrtc.SettingEngine)
	if offered.iceTCP {
		overTCP, tcpPort, err := offerICEOverTCP(ip)
		if err != nil {
			return err
		}
		adjustments = append(adjustments, overTCP)
		logf("ICE over TCP on port %d", tcpPort)
	}
	peers, err := newPeerFactory(ip, adjustments...)
	if err != nil {
		return err
	}
	peers.unestimatedDownlinks = !estimateDownlinks
	controlSecret := os.Getenv("PLENDIX_MEDIA_CONTROL_SECRET")
	if controlSecret == "" {
		return errors.New("the media server double needs a secret for its control port")
	}
	s := newServer(k, peers, media)
	s.iceServers = iceServers
	signalling, err := net.Listen("tcp4", net.JoinHostPort(address, fmt.Sprint(port)))
	if err != nil {
		return err
	}
	controlling, err := net.Listen("tcp4", net.JoinHostPort(address, fmt.Sprint(controlPort)))
	if err != nil {
		return err
	}
	go serve(signalling, s)
	control := newControl(s, controlSecret)
	go serve(controlling, control)
	for _, seat := range seats {
		roomName, name, _ := strings.Cut(seat, "=")
		if name == "" {
			name = "Guest"
		}
		if _, err := control.guest(body{"room": roomName, "name": name}); err != nil {
			return err
		}
	}
	fmt.Printf("media server double listening on ws://%s control http://%s\n", signalling.Addr(), controlling.Addr())
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGTERM, syscall.SIGINT)
	select {
	case <-stop:
	case <-time.After(lifetime):
		logf("lifetime of %.0f s is over", lifetime.Seconds())
	}
	var usage syscall.Rusage
	if syscall.Getrusage(syscall.RUSAGE_SELF, &usage) == nil {
		cpu := time.Duration(usage.Utime.Nano() + usage.Stime.Nano())
		logf("CPU %.2f s, peak RSS %d MB", cpu.Seconds(), usage.Maxrss/1024)
	}
	return nil
}

func serve(listener net.Listener, handler http.Handler) {
	server := &http.Server{Handler: handler, ReadHeaderTimeout: 10 * time.Second}
	_ = server.Serve(listener)
}
