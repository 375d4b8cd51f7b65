"""Access tokens as a LiveKit server reads them: HS256 JWTs whose issuer is
the API key and whose signing key is that key's secret."""
import time

import jwt

# A real server allows a minute of clock skew on exp and nbf.
LEEWAY_SECONDS = 60


class Refusal(Exception):
    """A join the server turns away, with the HTTP status it answers."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class Grant:
    """What a verified token lets its bearer do, read only from the token."""

    def __init__(self, claims):
        video = claims.get("video") or {}
        self.claims = claims
        self.identity = claims.get("sub") or claims.get("jti") or ""
        self.name = _text(claims.get("name"))
        self.metadata = _text(claims.get("metadata"))
        self.room = _text(video.get("room"))
        self.room_join = video.get("roomJoin") is True
        self.can_publish = _flag(video, "canPublish", True)
        self.can_subscribe = _flag(video, "canSubscribe", True)
        self.can_publish_data = _flag(video, "canPublishData", self.can_publish)
        sources = video.get("canPublishSources")
        self.publish_sources = [s for s in sources if isinstance(s, str)] if isinstance(sources, list) else None
        self.expires_at = claims.get("exp")

    def may_publish_source(self, source_name):
        return self.can_publish and (self.publish_sources is None or source_name in self.publish_sources)


def _flag(video, key, default):
    value = video.get(key)
    return value if isinstance(value, bool) else default


def _text(value):
    return value if isinstance(value, str) else ""


class Keys:
    """The API key and secret the double accepts; one pair, as a development
    server is configured."""

    def __init__(self, api_key, api_secret):
        if not api_key or not api_secret:
            raise ValueError("the media server double needs an API key and secret")
        self.api_key = api_key
        self.api_secret = api_secret

    def verify(self, token):
        if not token:
            raise Refusal(401, "no access token")
        try:
            header = jwt.get_unverified_header(token)
        except jwt.PyJWTError as error:
            raise Refusal(401, f"malformed token: {error}") from None
        if header.get("alg") != "HS256":
            raise Refusal(401, "only HS256 tokens are accepted")
        try:
            claims = jwt.decode(token, self.api_secret, algorithms=["HS256"], issuer=self.api_key,
                                options={"require": ["exp", "iss"]}, leeway=LEEWAY_SECONDS)
        except jwt.PyJWTError as error:
            raise Refusal(401, f"invalid token: {error}") from None
        grant = Grant(claims)
        if not grant.identity:
            raise Refusal(401, "the token names no identity")
        if not grant.room_join or not grant.room:
            raise Refusal(401, "the token does not permit joining a room")
        return grant

    def mint(self, identity, room, name="", metadata="", ttl=600, **video):
        now = int(time.time())
        grant = {"roomJoin": True, "room": room, "canPublish": True, "canSubscribe": True,
                 "canPublishData": True}
        grant.update(video)
        claims = {"iss": self.api_key, "sub": identity, "nbf": now, "exp": now + ttl, "name": name,
                  "metadata": metadata, "video": grant}
        return jwt.encode(claims, self.api_secret, algorithm="HS256")

    def refreshed(self, grant, ttl=600):
        """A newer token with the same claims, as the server hands out before
        the old one expires."""
        now = int(time.time())
        claims = dict(grant.claims, nbf=now, iat=now, exp=now + ttl)
        return jwt.encode(claims, self.api_secret, algorithm="HS256")
