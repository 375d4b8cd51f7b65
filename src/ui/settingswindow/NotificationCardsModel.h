#pragma once

#include "workspace/PreferencesStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The two notification preferences the service keeps, and the preference
// store's last error. Keeps nothing of its own: every flip of a switch
// starts its own save, and a failed one comes back through the store.
class NotificationCardsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(bool productUpdateEmails READ productUpdateEmails WRITE setProductUpdateEmails NOTIFY valuesChanged)
    Q_PROPERTY(bool slackStatusEnabled READ slackStatusEnabled WRITE setSlackStatusEnabled NOTIFY valuesChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    explicit NotificationCardsModel(QObject *parent = nullptr);

    PreferencesStore *preferences() const { return m_preferences; }
    void setPreferences(PreferencesStore *preferences);

    bool productUpdateEmails() const;
    void setProductUpdateEmails(bool enabled);
    bool slackStatusEnabled() const;
    void setSlackStatusEnabled(bool enabled);
    QString lastError() const { return m_preferences ? m_preferences->lastError() : QString(); }

signals:
    void preferencesChanged();
    void valuesChanged();
    void lastErrorChanged();

private:
    void save(bool Preferences::*field, bool value);

    QPointer<PreferencesStore> m_preferences;
    QList<QMetaObject::Connection> m_connections;
};
