#pragma once

#include "service/APIClient.h"
#include "service/AccessTokenProvider.h"
#include "workspace/Preferences.h"
#include "workspace/PreferencesChange.h"

#include <QByteArray>
// APIClient holds its session through a QPointer, which needs the full type.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <deque>
#include <functional>

// The client's cache of the signed-in user's preferences and the only code
// that reads them from and saves them to the service. A change shows at
// once; saves go out one at a time, in order, each carrying the whole set of
// preferences, and a failed save takes back its own change only. A change is
// kept as the fields it set and their values, never as the mutation that made
// it, so what a later save carries is what the user saw last.
class PreferencesStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one preference store.")
    Q_PROPERTY(Preferences preferences READ preferences NOTIFY preferencesChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    using Mutation = std::function<void(Preferences &)>;

    PreferencesStore(APIClient api, AccessTokenProvider accessToken, QObject *parent = nullptr);

    const Preferences &preferences() const { return m_preferences; }
    // Becomes true when the service's preferences are first in hand and never
    // goes back.
    bool isLoaded() const { return m_isLoaded; }
    // The message of the last failed load or save; empty when there is none.
    const QString &lastError() const { return m_lastError; }

    // Never fails to its caller: a failure ends in lastError. Changes made
    // before the first load are kept and then saved over the loaded values;
    // when that first load fails (and no other is on its way) they cannot be
    // saved, so they are taken back and lastError says so.
    QCoro::Task<> load();
    // Never fails to its caller. Applies the mutation at once; a mutation
    // that changes nothing sends nothing. Until the first load the change is
    // only held, since a save carries every preference and would otherwise
    // overwrite the user's saved ones with defaults. The task ends when the
    // saves it set going are done.
    QCoro::Task<> update(Mutation mutation);

signals:
    void preferencesChanged();
    void isLoadedChanged();
    void lastErrorChanged();

private:
    static QCoro::Task<> loadPreferences(QPointer<PreferencesStore> self, APIClient api,
                                         AccessTokenProvider accessToken, qint64 startGeneration);
    void failLoad(const QString &failure);
    static QCoro::Task<> saveChanges(QPointer<PreferencesStore> self);
    static QCoro::Task<Preferences> patch(APIClient api, AccessTokenProvider accessToken, QByteArray body);

    void adoptLoaded(const Preferences &loaded, qint64 startGeneration);
    QCoro::Task<> startSavingIfIdle();
    void finishSave(const std::optional<Preferences> &answer, const QString &failure);
    void showConfirmedWithPending();
    void setPreferences(const Preferences &preferences);
    void setLoaded();
    void setLastError(const QString &message);

    APIClient m_api;
    AccessTokenProvider m_accessToken;
    Preferences m_preferences;
    // The service's last word: the loaded value or the answer of a save.
    Preferences m_confirmed;
    // Changes shown but not yet saved, oldest first; the first is the one
    // being saved while m_saving is set.
    std::deque<PreferencesChange> m_pending;
    int m_loadsInFlight = 0;
    bool m_saving = false;
    bool m_isLoaded = false;
    QString m_lastError;
    // Raised by every change. Once the store is loaded, a load that started
    // before a change drops its answer: the change's own save answers later.
    qint64 m_generation = 0;
};
