"""Who gets in: the double checks tokens as a LiveKit server does and answers
a refused upgrade with the HTTP status a client reads."""
import time
import urllib.error
import urllib.request

import jwt
import websockets

from double_fixture import DoubleTestCase
from livekit_test_client import TestClient


class AccessTest(DoubleTestCase):
    def _signed(self, secret=None, **overrides):
        now = int(time.time())
        claims = {"iss": self.double.api_key, "sub": "mallory", "exp": now + 600, "name": "M",
                  "video": {"roomJoin": True, "room": "office"}}
        claims.update(overrides)
        return jwt.encode(claims, secret or self.double.api_secret, algorithm="HS256")

    async def test_bad_tokens_are_refused_with_401(self):
        now = int(time.time())
        cases = {
            "wrong secret": self._signed(secret="not-the-secret-of-this-double-0"),
            "expired": self._signed(exp=now - 120),
            "another issuer": self._signed(iss="someone-else"),
            "no room join": self._signed(video={"room": "office"}),
            "no identity": self._signed(sub=""),
            "not a token": "abc.def.ghi",
        }
        for case, token in cases.items():
            with self.subTest(case):
                client = TestClient(self.double.url, token, media=False)
                with self.assertRaises(websockets.InvalidStatusCode) as refused:
                    await client.connect()
                self.assertEqual(refused.exception.status_code, 401)

    async def test_a_token_for_another_room_is_refused(self):
        client = TestClient(self.double.url, self.double.token("alice", room="office"), media=False)
        with self.assertRaises(websockets.InvalidStatusCode) as refused:
            await client.connect(room="kitchen")
        self.assertEqual(refused.exception.status_code, 401)

    async def test_validate_explains_a_refusal(self):
        self.double.control("/join-policy", times=0, auto_create_rooms=False)
        statuses = {}
        for case, token in (("good", self.double.token("alice")), ("bad", self._signed(secret="x" * 32))):
            try:
                with urllib.request.urlopen(f"{self.double.url.replace('ws', 'http')}/rtc/validate?access_token="
                                            f"{token}", timeout=10) as answer:
                    statuses[case] = (answer.status, answer.read())
            except urllib.error.HTTPError as error:
                statuses[case] = (error.code, error.read())
        self.assertEqual(statuses["good"], (404, b"requested room does not exist"))
        self.assertEqual(statuses["bad"][0], 401)

    async def test_scripted_refusal_and_the_header_form_of_the_token(self):
        self.double.control("/join-policy", refuse_status=403, times=1)
        token = self.double.token("alice")
        client = TestClient(self.double.url, token, media=False)
        with self.assertRaises(websockets.InvalidStatusCode) as refused:
            await client.connect()
        self.assertEqual(refused.exception.status_code, 403)
        async with websockets.connect(f"{self.double.url}/rtc?protocol=16",
                                      extra_headers={"Authorization": f"Bearer {token}"}) as socket:
            self.assertTrue(await socket.recv())
