package main

import (
	"crypto/subtle"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"strings"
	"time"
)

const (
	// Room for a participant's oversized name and metadata, as a faulty server
	// might send them.
	maxControlBody = 4 << 20
	maxGuests      = 20
	// A crowd is a load for the clients, not for the double: bounded so a
	// mistaken test cannot make it build a join response it cannot send.
	maxCrowd             = 20000
	maxCrowdUpdates      = 100000
	crowdUpdatesPerTurn  = 200
	maxSpeakerRepeats    = 100000
	maxJoinDelay         = 30 * time.Second
	maxResumeWindow      = 60 * time.Second
	defaultTokenLifetime = 600
)

// badCommand is a control request the double cannot carry out.
type badCommand struct{ message string }

func (b badCommand) Error() string { return b.message }

func bad(format string, args ...any) error { return badCommand{fmt.Sprintf(format, args...)} }

// body is a control request's JSON object.
type body map[string]any

type command func(body) (map[string]any, error)

// control is the test's handle on the double: a small HTTP server on
// loopback taking JSON. Every command names the room and, where it concerns
// one person, the participant's identity.
//
// It signs tokens with any right and cuts anyone's connection, so it obeys
// only whoever started the double: each request carries the secret the
// double was given, as "Authorization: Bearer SECRET", and a request a
// browser page sends (any page may post plain text to any port of this
// computer) is refused by its origin, whatever it carries.
type control struct {
	server   *server
	secret   string
	commands map[string]command
}

func newControl(s *server, secret string) *control {
	c := &control{server: s, secret: secret}
	c.commands = map[string]command{
		"/speakers": c.speakers, "/quality": c.quality, "/room": c.room, "/participant": c.participant,
		"/mute": c.mute, "/unpublish": c.unpublish, "/leave": c.leave, "/drop": c.drop, "/pings": c.pings,
		"/refresh-token": c.refreshToken, "/expire-token": c.expireToken, "/join-policy": c.joinPolicy,
		"/config": c.config, "/guest": c.guest, "/token": c.token, "/crowd": c.crowd, "/lose": c.lose,
		"/keyframe": c.keyframe, "/candidates": c.candidates,
	}
	return c
}

func (c *control) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	status, answer := c.refusal(r)
	if status == 0 {
		status, answer = c.answer(r)
	}
	w.Header().Set("Content-Type", "application/json")
	w.WriteHeader(status)
	_ = json.NewEncoder(w).Encode(answer)
}

// refusal is the status and answer for a request the control port turns
// away, a zero status for one it takes.
func (c *control) refusal(r *http.Request) (int, any) {
	authorization := r.Header.Get("Authorization")
	given := strings.TrimPrefix(authorization, "Bearer ")
	if given == authorization || subtle.ConstantTimeCompare([]byte(given), []byte(c.secret)) != 1 {
		return 401, map[string]any{"error": "the control port's secret is missing or wrong"}
	}
	if origin := r.Header.Get("Origin"); origin != "" && origin != "http://"+r.Host {
		logf("control %s from the origin %q refused", r.URL.Path, origin)
		return 403, map[string]any{"error": "requests from pages of another origin are refused"}
	}
	return 0, nil
}

func (c *control) answer(r *http.Request) (int, any) {
	raw, err := io.ReadAll(io.LimitReader(r.Body, maxControlBody+1))
	if err != nil {
		return 400, map[string]any{"error": fmt.Sprintf("unreadable request: %v", err)}
	}
	if len(raw) > maxControlBody {
		return 413, map[string]any{"error": "request too large"}
	}
	switch {
	case r.Method == http.MethodGet && r.URL.Path == "/state":
		c.server.mu.Lock()
		defer c.server.mu.Unlock()
		return 200, c.server.state()
	case r.Method == http.MethodGet && r.URL.Path == "/received":
		return 200, c.received(r.URL.Query().Get("identity"), r.URL.Query().Get("kind"))
	}
	run, ok := c.commands[r.URL.Path]
	if !ok || r.Method != http.MethodPost {
		return 404, map[string]any{"error": fmt.Sprintf("no command %s %s", r.Method, r.URL.Path)}
	}
	request := body{}
	if len(raw) > 0 {
		if err := json.Unmarshal(raw, &request); err != nil {
			return 400, map[string]any{"error": "the body must be a JSON object"}
		}
	}
	answer, err := run(request)
	if err != nil {
		logf("control %s: %v", r.URL.Path, err)
		return 400, map[string]any{"error": err.Error()}
	}
	if answer == nil {
		answer = map[string]any{}
	}
	return 200, answer
}

func (c *control) received(identity, kind string) map[string]any {
	c.server.mu.Lock()
	defer c.server.mu.Unlock()
	entries := []json.RawMessage{}
	for _, raw := range c.server.received {
		var entry struct{ Identity, Kind string }
		if json.Unmarshal(raw, &entry) == nil && (identity == "" || entry.Identity == identity) &&
			(kind == "" || entry.Kind == kind) {
			entries = append(entries, raw)
		}
	}
	return map[string]any{"received": entries}
}

// --- reading a body

func (b body) text(key, fallback string) string {
	switch value := b[key].(type) {
	case nil:
		return fallback
	case string:
		return value
	default:
		raw, _ := json.Marshal(value)
		return string(raw)
	}
}

func (b body) number(key string, fallback float64) (float64, error) {
	switch value := b[key].(type) {
	case nil:
		return fallback, nil
	case float64:
		return value, nil
	default:
		return 0, bad("%s must be a number", key)
	}
}

// flag reads a value as a truth, the way the control port always has:
// anything but false, zero, empty or null is true.
func (b body) flag(key string, fallback bool) bool {
	value, present := b[key]
	if !present {
		return fallback
	}
	switch v := value.(type) {
	case nil:
		return false
	case bool:
		return v
	case float64:
		return v != 0
	case string:
		return v != ""
	}
	return true
}

// enum reads an enum member given by its name or number.
func (b body) enum(key string, names map[string]int32, fallback string) (int32, error) {
	switch value := b[key].(type) {
	case nil:
		return names[fallback], nil
	case float64:
		return int32(value), nil
	case string:
		if number, ok := names[value]; ok {
			return number, nil
		}
	}
	return 0, bad("%s: not a known value: %v", key, b[key])
}

func (c *control) roomOf(b body, create bool) (*room, error) {
	name, _ := b["room"].(string)
	if name == "" {
		return nil, bad("name the room")
	}
	r, err := c.server.room(name, create)
	if err != nil {
		return nil, err
	}
	if r == nil {
		return nil, bad("no room %q", name)
	}
	return r, nil
}

func (c *control) participantOf(b body) (*participant, error) {
	r, err := c.roomOf(b, false)
	if err != nil {
		return nil, err
	}
	p := r.find(b.text("identity", ""))
	if p == nil {
		return nil, bad("nobody called %q in %q", b.text("identity", ""), r.name)
	}
	return p, nil
}

func (c *control) clientOf(b body) (*client, error) {
	p, err := c.participantOf(b)
	if err != nil {
		return nil, err
	}
	if p.client == nil {
		return nil, bad("%q has no connection", p.identity)
	}
	return p.client, nil
}

// entries reads a list of objects, such as the speakers of /speakers.
func (b body) entries(key string) []body {
	list, _ := b[key].([]any)
	out := make([]body, 0, len(list))
	for _, item := range list {
		if entry, ok := item.(map[string]any); ok {
			out = append(out, entry)
		}
	}
	return out
}
