package main

import (
	"errors"
	"fmt"
	"time"

	"github.com/golang-jwt/jwt/v4"
)

// A real server allows a minute of clock skew on exp and nbf.
const tokenLeeway = 60 * time.Second

// refusal is a join the server turns away, with the HTTP status it answers.
type refusal struct {
	status int
	reason string
}

func (r *refusal) Error() string { return r.reason }

func refuse(status int, format string, args ...any) *refusal {
	return &refusal{status: status, reason: fmt.Sprintf(format, args...)}
}

// grant is what a verified token lets its bearer do, read only from the token.
type grant struct {
	token          string // as the client sent it
	claims         jwt.MapClaims
	identity       string
	name           string
	metadata       string
	room           string
	canPublish     bool
	canSubscribe   bool
	canPublishData bool
	// canUpdateOwnMetadata lets a participant set its own metadata and name.
	canUpdateOwnMetadata bool
	publishSources       []string // nil: any source
}

func newGrant(claims jwt.MapClaims) *grant {
	video, _ := claims["video"].(map[string]any)
	g := &grant{
		claims:       claims,
		identity:     text(claims["sub"]),
		name:         text(claims["name"]),
		metadata:     text(claims["metadata"]),
		room:         text(video["room"]),
		canPublish:   grantFlag(video, "canPublish", true),
		canSubscribe: grantFlag(video, "canSubscribe", true),
	}
	if g.identity == "" {
		g.identity = text(claims["jti"])
	}
	g.canPublishData = grantFlag(video, "canPublishData", g.canPublish)
	g.canUpdateOwnMetadata = grantFlag(video, "canUpdateOwnMetadata", false)
	if sources, ok := video["canPublishSources"].([]any); ok {
		g.publishSources = []string{}
		for _, source := range sources {
			if name, ok := source.(string); ok {
				g.publishSources = append(g.publishSources, name)
			}
		}
	}
	return g
}

func (g *grant) roomJoin() bool {
	video, _ := g.claims["video"].(map[string]any)
	join, _ := video["roomJoin"].(bool)
	return join
}

func (g *grant) mayPublishSource(source string) bool {
	if !g.canPublish {
		return false
	}
	if g.publishSources == nil {
		return true
	}
	for _, allowed := range g.publishSources {
		if allowed == source {
			return true
		}
	}
	return false
}

func text(value any) string {
	s, _ := value.(string)
	return s
}

func grantFlag(video map[string]any, key string, fallback bool) bool {
	if value, ok := video[key].(bool); ok {
		return value
	}
	return fallback
}

// keys are the one API key and secret the double accepts, as a development
// server is configured.
type keys struct {
	apiKey    string
	apiSecret string
}

func newKeys(apiKey, apiSecret string) (*keys, error) {
	if apiKey == "" || apiSecret == "" {
		return nil, errors.New("the media server double needs an API key and secret")
	}
	return &keys{apiKey: apiKey, apiSecret: apiSecret}, nil
}

// verify checks a token as a LiveKit server does: HS256 signed with the
// key's secret, issued by the key, not expired, naming someone and a room.
func (k *keys) verify(token string) (*grant, error) {
	if token == "" {
		return nil, refuse(401, "no access token")
	}
	parser := jwt.NewParser(jwt.WithValidMethods([]string{"HS256"}), jwt.WithoutClaimsValidation())
	claims := jwt.MapClaims{}
	_, err := parser.ParseWithClaims(token, claims, func(*jwt.Token) (any, error) { return []byte(k.apiSecret), nil })
	if err != nil {
		return nil, refuse(401, "invalid token: %v", err)
	}
	if err := k.checkClaims(claims); err != nil {
		return nil, err
	}
	g := newGrant(claims)
	g.token = token
	if g.identity == "" {
		return nil, refuse(401, "the token names no identity")
	}
	if !g.roomJoin() || g.room == "" {
		return nil, refuse(401, "the token does not permit joining a room")
	}
	return g, nil
}

func (k *keys) checkClaims(claims jwt.MapClaims) error {
	now := time.Now()
	if text(claims["iss"]) != k.apiKey {
		return refuse(401, "invalid token: wrong issuer")
	}
	expiry, ok := claims["exp"].(float64)
	if !ok {
		return refuse(401, "invalid token: no expiry")
	}
	if now.Add(-tokenLeeway).After(time.Unix(int64(expiry), 0)) {
		return refuse(401, "invalid token: expired")
	}
	if notBefore, ok := claims["nbf"].(float64); ok && now.Add(tokenLeeway).Before(time.Unix(int64(notBefore), 0)) {
		return refuse(401, "invalid token: not valid yet")
	}
	return nil
}

func (k *keys) sign(claims jwt.MapClaims) (string, error) {
	return jwt.NewWithClaims(jwt.SigningMethodHS256, claims).SignedString([]byte(k.apiSecret))
}

// mint signs a token for a test: every right by default, overridden by the
// grant keys given.
func (k *keys) mint(identity, room, name, metadata string, ttl time.Duration, video map[string]any) (string, error) {
	now := time.Now().Unix()
	grant := map[string]any{"roomJoin": true, "room": room, "canPublish": true, "canSubscribe": true,
		"canPublishData": true}
	for key, value := range video {
		grant[key] = value
	}
	return k.sign(jwt.MapClaims{"iss": k.apiKey, "sub": identity, "nbf": now, "exp": now + int64(ttl.Seconds()),
		"name": name, "metadata": metadata, "video": grant})
}

// refreshed is a newer token with the same claims, as the server hands out
// before the old one expires.
func (k *keys) refreshed(g *grant, ttl time.Duration) (string, error) {
	now := time.Now().Unix()
	claims := jwt.MapClaims{}
	for key, value := range g.claims {
		claims[key] = value
	}
	claims["nbf"], claims["iat"], claims["exp"] = now, now, now+int64(ttl.Seconds())
	return k.sign(claims)
}
