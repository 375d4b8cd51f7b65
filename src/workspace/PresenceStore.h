#pragma once

#include "foundation/JsonReader.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Who sits in which room of the selected workspace, exactly as the service's
// last presence snapshot said, with the names and avatars of those people.
class PresenceStore : public QObject
{
    Q_OBJECT

public:
    struct Person
    {
        std::optional<QString> name;
        // Where the person's avatar image is found.
        std::optional<QString> avatarKey;

        bool operator==(const Person &) const = default;
        static Person fromJson(const JsonReader &reader);
    };

    // Room id to the user ids in it, in the service's order.
    using Occupants = QMap<QString, QStringList>;
    // User id to what the service said about that person.
    using People = QMap<QString, Person>;

    // The payload of the "presence" event.
    struct Snapshot
    {
        Occupants rooms;
        People people;

        bool operator==(const Snapshot &) const = default;
        static Snapshot fromJson(const JsonReader &reader);
    };

    Q_PROPERTY(PresenceStore::Occupants occupants READ occupants NOTIFY occupantsChanged)
    Q_PROPERTY(PresenceStore::People people READ people NOTIFY peopleChanged)
    // When the last snapshot arrived; invalid before the first and after clear().
    Q_PROPERTY(QDateTime lastSnapshotAt READ lastSnapshotAt WRITE setLastSnapshotAt NOTIFY lastSnapshotAtChanged)

    explicit PresenceStore(QObject *parent = nullptr);

    const Occupants &occupants() const { return m_occupants; }
    const People &people() const { return m_people; }
    QDateTime lastSnapshotAt() const { return m_lastSnapshotAt; }
    void setOccupants(const Occupants &occupants);
    void setPeople(const People &people);
    void setLastSnapshotAt(const QDateTime &when);

    // Replaces the whole content: whatever the snapshot leaves out is gone.
    void apply(const Snapshot &snapshot, const QDateTime &receivedAt = QDateTime::currentDateTimeUtc());
    void clear();

    // The name to show for a user: a non-empty name the caller knows better,
    // else the service's, else the guest text for ids starting "guest_", else
    // the unknown text.
    QString displayName(const QString &userId, const QMap<QString, QString> &members, const QString &guest,
                        const QString &unknown) const;

signals:
    void occupantsChanged();
    void peopleChanged();
    // Once for each change of the occupants, the people or both, after their
    // own signals.
    void contentChanged();
    void lastSnapshotAtChanged();

private:
    void replace(const Occupants &occupants, const People &people);

    Occupants m_occupants;
    People m_people;
    QDateTime m_lastSnapshotAt;
};
