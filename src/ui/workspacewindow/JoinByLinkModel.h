#pragma once

#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

// The join-by-link dialog: a pasted room link is read by the link grammar
// and handed to the screen, whose answer closes the dialog or shows under
// the field.
class JoinByLinkModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkspaceScreenModel *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool isOpening READ isOpening NOTIFY isOpeningChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY textChanged)

public:
    explicit JoinByLinkModel(QObject *parent = nullptr);

    WorkspaceScreenModel *screen() const { return m_screen; }
    void setScreen(WorkspaceScreenModel *screen);
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QString &errorText() const { return m_errorText; }
    bool isOpening() const { return m_isOpening; }
    bool canSubmit() const;

    // A room link on the clipboard fills the field, trimmed.
    Q_INVOKABLE void fillFromClipboard();
    Q_INVOKABLE void submit();

signals:
    void screenChanged();
    void textChanged();
    void errorTextChanged();
    void isOpeningChanged();

private:
    static QCoro::Task<> openRoute(QPointer<JoinByLinkModel> self, QCoro::Task<std::optional<QString>> request);
    void setErrorText(const QString &text);
    void setOpening(bool opening);

    QPointer<WorkspaceScreenModel> m_screen;
    QString m_text;
    QString m_errorText;
    bool m_isOpening = false;
};
