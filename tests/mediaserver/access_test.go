package main

import (
	"io"
	"net/http"
	"strings"
	"testing"
	"time"

	"github.com/golang-jwt/jwt/v4"
)

// Who gets in: the double checks tokens as a LiveKit server does and
// answers a refused upgrade with the HTTP status a client reads.

func (d *testDouble) signed(secret string, overrides jwt.MapClaims) string {
	claims := jwt.MapClaims{"iss": d.server.keys.apiKey, "sub": "mallory", "exp": time.Now().Unix() + 600,
		"name": "M", "video": map[string]any{"roomJoin": true, "room": "office"}}
	for key, value := range overrides {
		claims[key] = value
	}
	if secret == "" {
		secret = d.server.keys.apiSecret
	}
	token, _ := jwt.NewWithClaims(jwt.SigningMethodHS256, claims).SignedString([]byte(secret))
	return token
}

func TestBadTokensAreRefusedWith401(t *testing.T) {
	d := startDouble(t)
	cases := map[string]string{
		"wrong secret":   d.signed("not-the-secret-of-this-double-0", nil),
		"expired":        d.signed("", jwt.MapClaims{"exp": time.Now().Unix() - 120}),
		"another issuer": d.signed("", jwt.MapClaims{"iss": "someone-else"}),
		"no room join":   d.signed("", jwt.MapClaims{"video": map[string]any{"room": "office"}}),
		"no identity":    d.signed("", jwt.MapClaims{"sub": ""}),
		"not a token":    "abc.def.ghi",
		"unsigned":       "eyJhbGciOiJub25lIn0.eyJzdWIiOiJtIn0.",
	}
	for name, token := range cases {
		t.Run(name, func(t *testing.T) {
			status, err := newTestClientWithToken(d, "mallory", token).dial(nil, nil)
			if err == nil || status != 401 {
				t.Fatalf("status %d, error %v; want a 401 refusal", status, err)
			}
		})
	}
}

func TestATokenForAnotherRoomIsRefused(t *testing.T) {
	d := startDouble(t)
	status, _ := newTestClient(d, "alice").dial(map[string][]string{"room": {"kitchen"}}, nil)
	if status != 401 {
		t.Fatalf("status %d, want 401", status)
	}
}

func TestValidateExplainsARefusal(t *testing.T) {
	d := startDouble(t)
	d.command("/join-policy", map[string]any{"times": 0, "auto_create_rooms": false})
	validate := func(token string) (int, string) {
		response, err := http.Get(strings.Replace(d.url, "ws", "http", 1) + "/rtc/validate?access_token=" + token)
		if err != nil {
			t.Fatal(err)
		}
		defer response.Body.Close()
		body, _ := io.ReadAll(response.Body)
		return response.StatusCode, string(body)
	}
	if status, body := validate(d.token("alice", nil)); status != 404 || body != "requested room does not exist" {
		t.Errorf("a good token for a missing room: %d %q", status, body)
	}
	if status, _ := validate(d.signed(strings.Repeat("x", 32), nil)); status != 401 {
		t.Errorf("a bad token: %d, want 401", status)
	}
}

func TestScriptedRefusalAndTheHeaderFormOfTheToken(t *testing.T) {
	d := startDouble(t)
	d.command("/join-policy", map[string]any{"refuse_status": 403, "times": 1})
	token := d.token("alice", nil)
	if status, _ := newTestClient(d, "alice").dial(nil, nil); status != 403 {
		t.Fatalf("status %d, want the scripted 403", status)
	}
	c := newTestClientWithToken(d, "alice", "")
	header := http.Header{"Authorization": {"Bearer " + token}}
	if _, err := c.dial(map[string][]string{"access_token": {""}}, header); err != nil {
		t.Fatalf("the header form of the token was refused: %v", err)
	}
	if _, frame, err := c.socket.ReadMessage(); err != nil || len(frame) == 0 {
		t.Fatalf("no join response: %v", err)
	}
}

// A browser page (LiveKit's JavaScript SDK) reads /validate across origins:
// a real server allows every origin and relies on the token, so the SDK
// learns why a join failed, and that a path is missing, rather than seeing
// the server as unreachable.
func TestPagesOfAnyOriginReadTheSignallingAnswers(t *testing.T) {
	d := startDouble(t)
	base := strings.Replace(d.url, "ws", "http", 1)
	cases := map[string]struct {
		path   string
		status int
	}{
		"a good join validated":   {"/rtc/validate?access_token=" + d.token("alice", nil), 200},
		"a refused token":         {"/rtc/validate?access_token=abc.def.ghi", 401},
		"a path the double lacks": {"/rtc/v1/validate?access_token=" + d.token("alice", nil), 404},
	}
	for name, c := range cases {
		t.Run(name, func(t *testing.T) {
			for _, origin := range []string{"http://127.0.0.1:8080", "null"} {
				request, _ := http.NewRequest(http.MethodGet, base+c.path, nil)
				request.Header.Set("Origin", origin)
				response, err := http.DefaultClient.Do(request)
				if err != nil {
					t.Fatal(err)
				}
				response.Body.Close()
				if response.StatusCode != c.status || response.Header.Get("Access-Control-Allow-Origin") != origin {
					t.Errorf("from %s: %d, allowed origin %q", origin, response.StatusCode,
						response.Header.Get("Access-Control-Allow-Origin"))
				}
			}
		})
	}
	t.Run("a preflight", func(t *testing.T) {
		request, _ := http.NewRequest(http.MethodOptions, base+"/rtc/validate", nil)
		request.Header.Set("Origin", "http://127.0.0.1:8080")
		request.Header.Set("Access-Control-Request-Method", "GET")
		request.Header.Set("Access-Control-Request-Headers", "authorization")
		response, err := http.DefaultClient.Do(request)
		if err != nil {
			t.Fatal(err)
		}
		response.Body.Close()
		if response.StatusCode/100 != 2 || response.Header.Get("Access-Control-Allow-Origin") != "http://127.0.0.1:8080" ||
			!strings.Contains(strings.ToLower(response.Header.Get("Access-Control-Allow-Headers")), "authorization") {
			t.Errorf("preflight: %d, headers %v", response.StatusCode, response.Header)
		}
	})
}
