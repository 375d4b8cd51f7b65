#include "workspace/PresenceReader.h"

std::optional<PresenceFrame> PresenceReader::read(const QByteArray &bytes)
{
    std::optional<PresenceFrame> frame = PresenceFrame::read(bytes);
    if (frame && frame->snapshot) {
        shareUnchangedContent(*frame->snapshot);
    }
    return frame;
}

// Equal maps that share their data compare at once, and the GUI thread then
// neither compares nor frees what stayed as it was.
void PresenceReader::shareUnchangedContent(PresenceStore::Snapshot &snapshot)
{
    if (snapshot.rooms == m_lastSnapshot.rooms) {
        snapshot.rooms = m_lastSnapshot.rooms;
    }
    if (snapshot.people == m_lastSnapshot.people) {
        snapshot.people = m_lastSnapshot.people;
    }
    m_displacedSnapshot = std::exchange(m_lastSnapshot, snapshot);
}
