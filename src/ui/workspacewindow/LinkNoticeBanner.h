#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class LinkNotices;
class Localization;

// The current link notice as the main window shows it, over every screen
// (a link that asks to sign in arrives while the sign-in screen shows):
// its texts in the language in force, its one action and its dismissal.
class LinkNoticeBanner : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell builds the link notice banner.")
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Empty when the notice offers no action.
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(QString dismissTitle READ dismissTitle NOTIFY changed)

public:
    // Both must outlive the banner.
    LinkNoticeBanner(LinkNotices &notices, Localization &localization, QObject *parent = nullptr);

    bool isShown() const;
    QString title() const;
    QString message() const;
    QString actionTitle() const;
    QString dismissTitle() const;

    // The action is taken and the notice cleared before the action runs.
    Q_INVOKABLE void runAction();
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    QPointer<LinkNotices> m_notices;
    QPointer<Localization> m_localization;
};
