"""Rewrites of aiortc's session descriptions so that they read as a LiveKit
server's own, and the little the double needs to read from a client's."""
import json
import re

_TRANSPORT_ATTRIBUTES = ("a=ice-ufrag:", "a=ice-pwd:", "a=fingerprint:", "a=setup:")


def _split(sdp):
    head, *media = re.split(r"(?m)^(?=m=)", sdp)
    return head, media


def _lines(section):
    return [line for line in section.splitlines() if line]


def _join(lines):
    return "\r\n".join(lines) + "\r\n"


def unify_bundle(sdp):
    """aiortc 1.4 offers a bundle yet gives every m-line its own ICE
    credentials and fingerprint, which webrtcbin refuses ("different ice-ufrag
    values in bundle"). aiortc ends up on the first transport anyway, so every
    m-line takes the first one's."""
    head, media = _split(sdp)
    if len(media) < 2:
        return sdp
    first = [line for line in _lines(media[0]) if line.startswith(_TRANSPORT_ATTRIBUTES)]
    out = [media[0]]
    for section in media[1:]:
        lines = [line for line in _lines(section)
                 if not line.startswith(_TRANSPORT_ATTRIBUTES + ("a=candidate:", "a=end-of-candidates"))]
        out.append(_join(lines[:2] + first + lines[2:]))
    return head + "".join(out)


def stamp_msids(sdp, tracks_by_mid):
    """LiveKit clients find a received track's publisher and sid in the
    m-line's msid: stream "<participant sid>|<track sid>", track "<track sid>".
    aiortc writes random ids, so each media m-line gets LiveKit's."""
    head, media = _split(sdp)
    out = []
    for section in media:
        lines = _lines(section)
        mid = next((line[len("a=mid:"):] for line in lines if line.startswith("a=mid:")), None)
        owner = tracks_by_mid.get(mid)
        if owner is None:
            out.append(_join(lines))
            continue
        participant_sid, track_sid = owner
        msid = f"{participant_sid}|{track_sid} {track_sid}"
        stamped = []
        for line in lines:
            if line.startswith("a=msid:"):
                line = f"a=msid:{msid}"
            else:
                line = re.sub(r"^(a=ssrc:\d+ msid:).*$", lambda m: m.group(1) + msid, line)
            stamped.append(line)
        out.append(_join(stamped))
    return head + "".join(out)


def take_candidates(sdp):
    """Moves the candidates out of a description, for sending them as trickle
    messages as a real server does. Returns the description and a list of
    candidate-init JSON texts."""
    head, media = _split(sdp)
    kept, candidates = [], []
    for index, section in enumerate(media):
        lines = _lines(section)
        mid = next((line[len("a=mid:"):] for line in lines if line.startswith("a=mid:")), str(index))
        for line in lines:
            if line.startswith("a=candidate:"):
                candidates.append(json.dumps({"candidate": line[len("a="):], "sdpMid": mid,
                                              "sdpMLineIndex": index}))
        kept.append(_join([line for line in lines
                           if not line.startswith(("a=candidate:", "a=end-of-candidates"))]))
    return head + "".join(kept), candidates


def stopped_mids(sdp):
    """The mids of the m-lines a client's offer no longer sends on: port 0
    (unless bundled, as max-bundle writes every m-line after the first),
    inactive or recvonly. Their tracks are unpublished."""
    _, media = _split(sdp)
    stopped = set()
    for section in media:
        lines = _lines(section)
        mid = next((line[len("a=mid:"):] for line in lines if line.startswith("a=mid:")), None)
        if mid is None or lines[0].startswith("m=application"):
            continue
        port = lines[0].split()[1] if len(lines[0].split()) > 1 else "0"
        if (port == "0" and "a=bundle-only" not in lines) or "a=inactive" in lines or "a=recvonly" in lines:
            stopped.add(mid)
    return stopped


def drop_clashing_extensions(sdp):
    """aiortc keeps one RTP header extension map per bundled transport, and
    its audio and video m-lines give the same id to different extensions
    (audio level and send time). An audio packet then fails to parse as video's
    extension and kills the whole transport. Extensions whose id means
    different things in different m-lines are left out of the negotiation."""
    meanings = {}
    for match in re.finditer(r"(?m)^a=extmap:(\d+)(?:/\w+)? (\S+)", sdp):
        meanings.setdefault(match.group(1), set()).add(match.group(2))
    clashing = {number for number, uris in meanings.items() if len(uris) > 1}
    if not clashing:
        return sdp
    head, media = _split(sdp)
    out = []
    for section in media:
        out.append(_join([line for line in _lines(section)
                          if not (re.match(r"a=extmap:(\d+)", line)
                                  and re.match(r"a=extmap:(\d+)", line).group(1) in clashing)]))
    return head + "".join(out)
