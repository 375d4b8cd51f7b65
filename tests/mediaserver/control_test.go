package main

import (
	"encoding/json"
	"io"
	"net/http"
	"strings"
	"testing"
)

// The control port signs tokens with every right and cuts people's
// connections, so it obeys only whoever started the double: a request must
// carry the secret the double was given, and a browser page, which can send
// a plain-text POST to any port of this computer, is refused by its origin.
func TestTheControlPortObeysOnlyWhoeverHoldsItsSecret(t *testing.T) {
	d := startDouble(t)
	body := `{"identity":"mallory","room":"office","video":{"roomAdmin":true}}`
	cases := []struct {
		name        string
		secret      string
		origin      string
		contentType string
		status      int
	}{
		{"no secret", "", "", "application/json", 401},
		{"a wrong secret", "guessed", "", "application/json", 401},
		{"a page's plain text without the secret", "", "http://evil.example", "text/plain", 401},
		{"the secret from a page of another origin", d.controlSecret, "http://evil.example", "application/json", 403},
		{"the secret from a page of the null origin", d.controlSecret, "null", "text/plain", 403},
		{"the secret", d.controlSecret, "", "application/json", 200},
		{"the secret from the port's own origin", d.controlSecret, d.control, "application/json", 200},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			request, _ := http.NewRequest(http.MethodPost, d.control+"/token", strings.NewReader(body))
			request.Header.Set("Content-Type", c.contentType)
			if c.secret != "" {
				request.Header.Set("Authorization", "Bearer "+c.secret)
			}
			if c.origin != "" {
				request.Header.Set("Origin", c.origin)
			}
			response, err := http.DefaultClient.Do(request)
			if err != nil {
				t.Fatal(err)
			}
			defer response.Body.Close()
			raw, _ := io.ReadAll(response.Body)
			answer := map[string]any{}
			_ = json.Unmarshal(raw, &answer)
			if response.StatusCode != c.status {
				t.Errorf("answered %d, want %d: %s", response.StatusCode, c.status, raw)
			}
			if _, hasToken := answer["token"]; hasToken != (c.status == 200) {
				t.Errorf("a token given: %v, with status %d", hasToken, response.StatusCode)
			}
			if allowed := response.Header.Get("Access-Control-Allow-Origin"); allowed != "" {
				t.Errorf("pages of %q may read the answer", allowed)
			}
		})
	}
	t.Run("the state", func(t *testing.T) {
		response, err := http.Get(d.control + "/state")
		if err != nil {
			t.Fatal(err)
		}
		response.Body.Close()
		if response.StatusCode != 401 {
			t.Errorf("the state without the secret answered %d", response.StatusCode)
		}
	})
}
