#include "call/CallVolumes.h"

#include "platform/mediaroom/MediaRoom.h"

#include <algorithm>
#include <cmath>

CallVolumes::CallVolumes(MediaRoom &room)
    : m_room(room)
{
}

void CallVolumes::set(const QString &identity, double volume)
{
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, kLoudest);
    m_chosen.insert(identity, clamped);
    playAt(clamped, identity);
}

// A participant dragged down to 0 comes back at normal volume.
void CallVolumes::toggleLocalMute(const QString &identity)
{
    const double current = of(identity);
    if (current != 0.0) {
        m_beforeLocalMute.insert(identity, current);
        set(identity, 0.0);
    } else {
        const double remembered = m_beforeLocalMute.value(identity, 1.0);
        m_beforeLocalMute.remove(identity);
        set(identity, remembered);
    }
}

void CallVolumes::reapply()
{
    const QHash<QString, double> chosen = m_chosen;
    for (auto entry = chosen.cbegin(); entry != chosen.cend(); ++entry) {
        set(entry.key(), entry.value());
    }
}

// While the user is deafened, someone new is silenced like everyone else.
void CallVolumes::applyToNewTrack(const QString &identity)
{
    const auto stored = m_chosen.constFind(identity);
    if (stored != m_chosen.cend()) {
        set(identity, *stored);
    } else if (m_isDeafened) {
        set(identity, 0.0);
    }
}

void CallVolumes::deafen(const QStringList &others)
{
    m_isDeafened = true;
    m_beforeDeafen = m_chosen;
    for (const QString &identity : others) {
        set(identity, 0.0);
    }
}

// Everyone plays at the volume chosen for them, normal when none was: also
// those who were silenced only because they came while the user was
// deafened.
void CallVolumes::undeafen()
{
    m_isDeafened = false;
    m_chosen = std::exchange(m_beforeDeafen, {});
    for (const MediaParticipant &participant : m_room.remoteParticipants()) {
        playAt(of(participant.identity), participant.identity);
    }
}

void CallVolumes::clear()
{
    m_chosen.clear();
    m_beforeLocalMute.clear();
    m_beforeDeafen.clear();
    m_isDeafened = false;
}

// Not remembered: the volume the participant's received audio plays at.
void CallVolumes::playAt(double volume, const QString &identity)
{
    for (const MediaParticipant &participant : m_room.remoteParticipants()) {
        if (participant.identity != identity) {
            continue;
        }
        for (const MediaTrackPublication &track : participant.tracks) {
            if (track.isAudio() && track.isSubscribed) {
                m_room.setVolume(track.sid, volume);
            }
        }
    }
}
