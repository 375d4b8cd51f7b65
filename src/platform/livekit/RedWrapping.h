#pragma once

typedef struct _GstElement GstElement;

// Sent sound goes as RED (RFC 2198) through the RED encoder webrtcbin puts
// on every sending track: webrtcbin turns it on for a track whose
// negotiated m-line has RED, but with no copies, and GStreamer 1.22's
// encoder drops the header extensions of the packet it wraps (the server
// hears who speaks from the audio level) and writes one of its own in their
// place. Here each RED packet carries a copy of the packet before it, as
// LiveKit's clients send their microphones, and the header extensions of the
// packet it wraps. Once webrtcbin's encoder keeps the extensions, the
// second part can go.
// Does nothing for any element but that encoder (rtpredenc).
void sendRedCopiesThrough(GstElement *element);
