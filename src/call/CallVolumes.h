#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class MediaRoom;

// How loud the others play on this computer, for one call: the volume the
// user chose for each (normal when none), played on whatever the room
// receives of theirs, also when it arrives later; a local mute and its
// undoing; and deafening, which silences everyone, newcomers too, and gives
// each their own volume back after.
class CallVolumes
{
public:
    static constexpr double kLoudest = 10.0;

    // room must outlive the volumes.
    explicit CallVolumes(MediaRoom &room);

    // Clamped to 0 through kLoudest; 1 is normal.
    void set(const QString &identity, double volume);
    double of(const QString &identity) const { return m_chosen.value(identity, 1.0); }
    // Silences a participant, or brings back the volume it had.
    void toggleLocalMute(const QString &identity);
    // Every chosen volume again, for a room that received everything anew.
    void reapply();
    // A track of this participant received only now.
    void applyToNewTrack(const QString &identity);

    bool isDeafened() const { return m_isDeafened; }
    // Silences the others; what each had comes back with undeafen().
    void deafen(const QStringList &others);
    void undeafen();

    // The call is over: nothing of it reaches the next.
    void clear();

private:
    void playAt(double volume, const QString &identity);

    MediaRoom &m_room;
    QHash<QString, double> m_chosen;
    QHash<QString, double> m_beforeLocalMute;
    QHash<QString, double> m_beforeDeafen;
    bool m_isDeafened = false;
};
