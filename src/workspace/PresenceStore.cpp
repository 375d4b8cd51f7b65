/*
 * Reads presence snapshots from JSON and holds the current occupants, people and arrival time.
 * Decoding builds both maps in full before a Snapshot exists, so a member that throws leaves a
 * store untouched. The setters, apply and clear meet in replace, which compares, stores and then
 * signals; the arrival time goes through its own setter. displayName reads the stored people to
 * put a name to an id.
 */
#include "workspace/PresenceStore.h"

namespace {

// A snapshot of a large workspace holds thousands of members: a member's
// path is put together only when it is needed, for an error.
using MemberPath = std::function<QString()>;

template<typename Value>
QMap<QString, Value> readMap(const JsonReader &reader, const QString &key,
                             Value (*readValue)(const QJsonValue &, const MemberPath &))
{
    QMap<QString, Value> map;
    const auto object = reader.optionalObject(key);
    // A missing object gives an empty map, which apply then takes as no entries at all, dropping
    // the ones held.
    if (!object) {
        return map;
    }
    // A JSON object iterates in key order, so each member goes in at the end
    // of the map without a search.
    const QJsonObject &members = object->object();
    for (auto member = members.begin(); member != members.end(); ++member) {
        const QString name = member.key();
        // The lambda borrows object and name from this pass of the loop, so readValue may call it
        // but must not keep it.
        map.insert(map.cend(), name, readValue(member.value(), [&object, &name] {
                       return object->codingPath() + QLatin1Char('.') + name;
                   }));
    }
    return map;
}

QStringList userIds(const QJsonValue &value, const MemberPath &path)
{
    if (!value.isArray()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, path(), QStringLiteral("expected an array"));
    }
    QStringList ids;
    const QJsonArray array = value.toArray();
    ids.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue id = array.at(index);
        // Only an element that is not a string pays for building its path: for path p and index 2
        // that is p[2].
        ids.append(id.isString() ? id.toString()
                                 : JsonReader::stringValue(id, QStringLiteral("%1[%2]").arg(path()).arg(index)));
    }
    return ids;
}

PresenceStore::Person person(const QJsonValue &value, const MemberPath &path)
{
    if (!value.isObject()) {
        JsonReader::objectValue(value, path()); // throws, naming the member
    }
    return PresenceStore::Person::fromJson(JsonReader(value.toObject()));
}

} // namespace

PresenceStore::Person PresenceStore::Person::fromJson(const JsonReader &reader)
{
    // The values fill Person by position, and both are optional strings, so a swap would still
    // compile.
    return {reader.optionalString(QStringLiteral("name")), reader.optionalString(QStringLiteral("avatarKey"))};
}

PresenceStore::Snapshot PresenceStore::Snapshot::fromJson(const JsonReader &reader)
{
    return {readMap(reader, QStringLiteral("rooms"), userIds), readMap(reader, QStringLiteral("people"), person)};
}

PresenceStore::PresenceStore(QObject *parent)
    : QObject(parent)
{
}

void PresenceStore::setOccupants(const Occupants &occupants)
{
    // Handing the held people back makes them compare equal in replace, so peopleChanged stays
    // silent.
    replace(occupants, m_people);
}

void PresenceStore::setPeople(const People &people)
{
    replace(m_occupants, people);
}

void PresenceStore::setLastSnapshotAt(const QDateTime &when)
{
    if (when == m_lastSnapshotAt) {
        return;
    }
    m_lastSnapshotAt = when;
    emit lastSnapshotAtChanged();
}

void PresenceStore::apply(const Snapshot &snapshot, const QDateTime &receivedAt)
{
    // The content goes first: a directly connected contentChanged handler still reads the previous
    // arrival time.
    replace(snapshot.rooms, snapshot.people);
    setLastSnapshotAt(receivedAt);
}

void PresenceStore::clear()
{
    replace({}, {});
    setLastSnapshotAt({});
}

// Both halves are in place before anyone hears of either, and those who read
// both hear once.
void PresenceStore::replace(const Occupants &occupants, const People &people)
{
    // Both comparisons must come before the assignments, after which nothing would differ.
    const bool occupantsDiffer = occupants != m_occupants;
    const bool peopleDiffer = people != m_people;
    if (occupantsDiffer) {
        m_occupants = occupants;
    }
    if (peopleDiffer) {
        m_people = people;
    }
    if (occupantsDiffer) {
        emit occupantsChanged();
    }
    if (peopleDiffer) {
        emit peopleChanged();
    }
    if (occupantsDiffer || peopleDiffer) {
        emit contentChanged();
    }
}

QString PresenceStore::displayName(const QString &userId, const QMap<QString, QString> &members, const QString &guest,
                                   const QString &unknown) const
{
    const QString memberName = members.value(userId);
    if (!memberName.isEmpty()) {
        return memberName;
    }
    // An id not held yields a default Person without a name, so it falls through as a blank name
    // does.
    const std::optional<QString> personName = m_people.value(userId).name;
    if (personName && !personName->isEmpty()) {
        return *personName;
    }
    if (userId.startsWith(QLatin1String("guest_"))) {
        return guest;
    }
    return unknown;
}
