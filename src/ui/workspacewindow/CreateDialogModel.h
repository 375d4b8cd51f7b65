#pragma once

#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

#include <optional>

// The create-room and create-workspace dialogs: the slug follows the name
// until the user edits it, and the screen's answer either closes the dialog
// or stays under the slug field.
class CreateDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkspaceScreenModel *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // "room" or "workspace".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString slug READ slug NOTIFY slugChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY isCreatingChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged)

public:
    explicit CreateDialogModel(QObject *parent = nullptr);

    WorkspaceScreenModel *screen() const { return m_screen; }
    void setScreen(WorkspaceScreenModel *screen);
    QString kind() const { return m_isRoom ? QStringLiteral("room") : QStringLiteral("workspace"); }
    void setKind(const QString &kind);
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QString &slug() const { return m_slug; }
    const QString &errorText() const { return m_errorText; }
    bool isCreating() const { return m_isCreating; }
    bool canCreate() const;

    // The user's own change of the slug field; from then on it no longer
    // follows the name.
    Q_INVOKABLE void editSlug(const QString &slug);
    Q_INVOKABLE void submit();

signals:
    void screenChanged();
    void kindChanged();
    void nameChanged();
    void slugChanged();
    void errorTextChanged();
    void isCreatingChanged();
    void canCreateChanged();

private:
    static QCoro::Task<> create(QPointer<CreateDialogModel> self, QCoro::Task<std::optional<QString>> request);
    void setSlug(const QString &slug);
    void setErrorText(const QString &text);
    void setCreating(bool creating);

    QPointer<WorkspaceScreenModel> m_screen;
    bool m_isRoom = true;
    QString m_name;
    QString m_slug;
    bool m_isSlugEdited = false;
    QString m_errorText;
    bool m_isCreating = false;
};
