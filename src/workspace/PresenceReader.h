#pragma once

#include "workspace/PresenceFrame.h"
#include "workspace/PresenceStore.h"

#include <QByteArray>

#include <optional>

// Reads the presence channel's frames, on the thread of the connection that
// receives them. A large workspace's snapshot takes milliseconds to parse and
// may come many times a second, which the GUI thread cannot spare; what it is
// left to do is apply what changed.
class PresenceReader
{
public:
    // The frame, or nothing when it does not read. A snapshot shares the
    // halves that did not change with the one read before it.
    std::optional<PresenceFrame> read(const QByteArray &bytes);

private:
    void shareUnchangedContent(PresenceStore::Snapshot &snapshot);

    // The last snapshot read, whose unchanged halves the next one takes over,
    // so that the store sees at a glance what is new.
    PresenceStore::Snapshot m_lastSnapshot;
    // The one before, which the store lets go of when it takes the last: kept
    // until the next is read, so that its thousands of names are freed on the
    // reading thread and not on the GUI thread.
    PresenceStore::Snapshot m_displacedSnapshot;
};
