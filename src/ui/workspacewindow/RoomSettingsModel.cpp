/*
 * Keeps the edited name and slug apart from the room and compares them with its current version to
 * decide what can be saved. The screen and the room id may be set in either order; the fields are
 * filled once both are there. Saving and deleting follow one path: check the store and the busy
 * flag, set the flag, then start a coroutine that reports back if the model still exists. Room,
 * field and screen changes all meet in formChanged, which refreshes the derived properties.
 */
#include "ui/workspacewindow/RoomSettingsModel.h"

#include "foundation/Localization.h"
#include "foundation/Whitespace.h"
#include "ui/workspacewindow/WorkspaceErrorTexts.h"
#include "workspace/WorkspaceStore.h"

RoomSettingsModel::RoomSettingsModel(QObject *parent)
    : QObject(parent)
{
    for (auto signal :
         {&RoomSettingsModel::roomChanged, &RoomSettingsModel::nameChanged, &RoomSettingsModel::slugChanged}) {
        connect(this, signal, this, &RoomSettingsModel::formChanged);
    }
}

bool RoomSettingsModel::canSave(const QString &name, const QString &slug, const Room &current)
{
    // The stored values are compared as they are, so typing "Team " over "Team" is no change.
    const QString trimmedName = trimSpacesAndTabs(name);
    const QString trimmedSlug = trimSpacesAndTabs(slug);
    const bool changed = trimmedName != current.name || trimmedSlug != current.slug;
    return changed && !trimmedName.isEmpty() && !trimmedSlug.isEmpty();
}

void RoomSettingsModel::setScreen(WorkspaceScreenModel *screen)
{
    if (m_screen || !screen) {
        return;
    }
    m_screen = screen;
    connect(screen, &WorkspaceScreenModel::displayChanged, this, &RoomSettingsModel::formChanged);
    // An id set before the screen could not be looked up then, so it is looked up now; an empty
    // one returns early.
    setRoomId(m_room.id);
}

void RoomSettingsModel::setRoomId(const QString &roomId)
{
    // Kept even when there is no screen yet, for setScreen to pick up.
    m_room.id = roomId;
    if (!m_screen || roomId.isEmpty()) {
        return;
    }
    // If the screen does not know the id, m_room keeps its other values and the fields are filled
    // from those.
    m_room = m_screen->roomWithId(roomId).value_or(m_room);
    m_name = m_room.name;
    m_slug = m_room.slug;
    emit roomChanged();
    emit nameChanged();
    emit slugChanged();
}

Room RoomSettingsModel::current() const
{
    return m_screen ? m_screen->roomWithId(m_room.id).value_or(m_room) : m_room;
}

void RoomSettingsModel::setName(const QString &name)
{
    // Only a real edit drops the last save error; setting the same text again leaves it standing.
    if (m_name != name) {
        m_name = name;
        emit nameChanged();
        setSaveError({});
    }
}

void RoomSettingsModel::setSlug(const QString &slug)
{
    if (m_slug != slug) {
        m_slug = slug;
        emit slugChanged();
        setSaveError({});
    }
}

bool RoomSettingsModel::slugDiffers() const
{
    return trimSpacesAndTabs(m_slug) != current().slug;
}

QString RoomSettingsModel::slugHelperText() const
{
    const QString workspaceSlug = m_screen ? m_screen->workspaceSlug() : QString();
    if (workspaceSlug.isEmpty()) {
        return {};
    }
    // An emptied field shows the saved slug instead. Both strings go into one arg call, so a "%2"
    // inside the first is not taken for a placeholder.
    return QStringLiteral("/r/%1/%2").arg(workspaceSlug, m_slug.isEmpty() ? current().slug : m_slug);
}

void RoomSettingsModel::save()
{
    if (!canSave() || m_isSaving || !store()) {
        return;
    }
    // Read once, so that the comparison and the request use the same version. A field that did not
    // change is sent as nullopt: a mere rename passes the name and no slug.
    const Room room = current();
    const QString name = trimSpacesAndTabs(m_name);
    const QString slug = trimSpacesAndTabs(m_slug);
    m_isSaving = true;
    emit isSavingChanged();
    sendSave(this, store(), room, name != room.name ? std::optional(name) : std::nullopt,
             slug != room.slug ? std::optional(slug) : std::nullopt);
}

// The model and the store are held by guarded pointers and the rest by value, so closing the
// dialog does not stop the save or leave it with dangling data.
QCoro::Task<> RoomSettingsModel::sendSave(QPointer<RoomSettingsModel> self, QPointer<WorkspaceStore> store, Room room,
                                          std::optional<QString> name, std::optional<QString> slug)
{
    if (!store) {
        co_return;
    }
    // Carried out of the catch block so that success and failure share the check that the model
    // still exists.
    std::exception_ptr failure;
    try {
        co_await store->save(room, name, slug);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    self->setSaveError(failure
                           ? self->text(WorkspaceErrorTexts::roomSaveErrorKey(WorkspaceErrorTexts::statusOf(failure)))
                           : QString());
    self->m_isSaving = false;
    emit self->isSavingChanged();
    // The save may have changed the room that canSave and slugDiffers compare with, so both are
    // read again.
    emit self->formChanged();
}

void RoomSettingsModel::askToDelete()
{
    m_isConfirmingDelete = true;
    emit deleteStateChanged();
}

void RoomSettingsModel::cancelDelete()
{
    // Once the request is out it cannot be called back, so the confirmation stays until the answer
    // comes.
    if (!m_isDeleting) {
        m_isConfirmingDelete = false;
        emit deleteStateChanged();
    }
}

void RoomSettingsModel::confirmDelete()
{
    if (m_isDeleting || !store()) {
        return;
    }
    m_isDeleting = true;
    emit deleteStateChanged();
    sendDelete(this, store(), current());
}

QCoro::Task<> RoomSettingsModel::sendDelete(QPointer<RoomSettingsModel> self, QPointer<WorkspaceStore> store, Room room)
{
    if (!store) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await store->deleteRoom(room);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        // m_isDeleting stays set on success, so neither a cancel nor a second confirm acts while
        // the dialog closes.
        self->close();
        co_return;
    }
    self->m_deleteError = self->text(WorkspaceErrorTexts::roomDeleteErrorKey(WorkspaceErrorTexts::statusOf(failure)));
    // After a failure the confirmation is still open, and clearing the flag allows another try or
    // a cancel.
    self->m_isDeleting = false;
    emit self->deleteStateChanged();
}

void RoomSettingsModel::close()
{
    if (m_screen) {
        m_screen->closeRoomSettings();
    }
}

WorkspaceStore *RoomSettingsModel::store() const
{
    return m_screen && m_screen->inputs() ? m_screen->inputs()->workspaces() : nullptr;
}

QString RoomSettingsModel::text(const QString &key) const
{
    // Without a screen or its inputs the key itself is returned.
    return m_screen && m_screen->inputs() ? m_screen->inputs()->localization()->text(key) : key;
}

void RoomSettingsModel::setSaveError(const QString &error)
{
    if (m_saveError != error) {
        m_saveError = error;
        emit saveErrorChanged();
    }
}
