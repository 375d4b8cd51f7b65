/*
 * Holds the fields of a create dialog and sends them to the screen as a room or workspace request.
 * Setters signal only real changes, and a change of name, slug or kind also signals canCreate,
 * which is computed on demand. submit() marks the request as running and hands it to a coroutine,
 * which clears the mark and then shows the error or closes the dialog.
 */
#include "ui/workspacewindow/CreateDialogModel.h"

#include "foundation/Whitespace.h"
#include "ui/workspacewindow/Slug.h"

CreateDialogModel::CreateDialogModel(QObject *parent)
    : QObject(parent)
{
    connect(this, &CreateDialogModel::nameChanged, this, &CreateDialogModel::canCreateChanged);
    connect(this, &CreateDialogModel::slugChanged, this, &CreateDialogModel::canCreateChanged);
    connect(this, &CreateDialogModel::kindChanged, this, &CreateDialogModel::canCreateChanged);
}

void CreateDialogModel::setScreen(WorkspaceScreenModel *screen)
{
    if (m_screen != screen) {
        m_screen = screen;
        emit screenChanged();
    }
}

void CreateDialogModel::setKind(const QString &kind)
{
    // Any text other than "workspace" counts as a room.
    const bool isRoom = kind != QLatin1String("workspace");
    if (m_isRoom != isRoom) {
        m_isRoom = isRoom;
        emit kindChanged();
    }
}

void CreateDialogModel::setName(const QString &name)
{
    if (m_name == name) {
        return;
    }
    m_name = name;
    emit nameChanged();
    // Goes through setSlug(), not editSlug(), which would end the following of the name.
    if (!m_isSlugEdited) {
        setSlug(Slug::from(name));
    }
    setErrorText({});
}

void CreateDialogModel::editSlug(const QString &slug)
{
    // A field that reports back the slug it was just given must not count as the user's edit.
    if (slug == m_slug) {
        return;
    }
    m_isSlugEdited = true;
    setSlug(slug);
}

bool CreateDialogModel::canCreate() const
{
    if (trimSpacesAndTabs(m_name).isEmpty()) {
        return false;
    }
    // A workspace can be created with an empty slug, a room cannot.
    return !m_isRoom || !m_slug.isEmpty();
}

void CreateDialogModel::submit()
{
    const QString name = trimSpacesAndTabs(m_name);
    const QString slug = trimSpacesAndTabs(m_slug);
    // Checked again here, since submit() can be called whatever canCreate says; a second call
    // while one runs does nothing.
    if (name.isEmpty() || (m_isRoom && slug.isEmpty()) || m_isCreating || !m_screen) {
        return;
    }
    setCreating(true);
    create(this, m_isRoom ? m_screen->createRoom(name, slug) : m_screen->createWorkspace(name, slug));
}

QCoro::Task<> CreateDialogModel::create(QPointer<CreateDialogModel> self, QCoro::Task<std::optional<QString>> request)
{
    const std::optional<QString> error = co_await std::move(request);
    // The dialog model may have been destroyed during the wait.
    if (!self) {
        co_return;
    }
    self->setCreating(false);
    if (error) {
        self->setErrorText(*error);
    } else if (self->m_screen) {
        if (self->m_isRoom) {
            self->m_screen->setNamingRoom(false);
        } else {
            self->m_screen->setNamingWorkspace(false);
        }
    }
}

void CreateDialogModel::setSlug(const QString &slug)
{
    if (m_slug != slug) {
        m_slug = slug;
        emit slugChanged();
    }
}

void CreateDialogModel::setErrorText(const QString &text)
{
    if (m_errorText != text) {
        m_errorText = text;
        emit errorTextChanged();
    }
}

void CreateDialogModel::setCreating(bool creating)
{
    if (m_isCreating != creating) {
        m_isCreating = creating;
        emit isCreatingChanged();
    }
}
