#pragma once

#include <QDateTime>

class FakeService;

// The demo office's past calls with their transcripts, for the try-out: a
// design critique and a long planning meeting with their summaries, a chat
// over coffee without one, and this morning's call whose summary is still
// being written. Dated back from now; the newest comes first.
void seedDemoTranscripts(FakeService &service, const QDateTime &now);
