#pragma once

// One Plendix person of a benchmarked team call, as a process of its own
// (team_call_bench --person): a LiveKit room on its own test camera
// (640×360) and tone, drawing what it receives into an offscreen window at
// the call window's bubble sizes for the call's people. Spoken to line by
// line: standard input's first line is a JSON object with the server's
// "url", the person's "token", the call's "people" and the microphone's
// "tone" in hertz; then
//   (prints "joined" once its camera and microphone are published, and
//   "playing" once every other person's camera has reached it)
//   mark            starts counting what it receives anew
//   picture PATH    saves its window there as a PNG
//   stop            prints what it received since the mark as one JSON
//                   line and leaves: "senders", by the sender's identity
//                   its camera's "frames" and "sizes" ("WxH": frames of
//                   that size); the "seconds" counted; the window's
//                   "drawn" frames
int runTeamPerson(int argc, char **argv);
