#include "workspace/PreferencesStore.h"

#include "service/APIError.h"

namespace {

const QString kPath = QStringLiteral("/me/preferences");
const QString kLoadFailed = QStringLiteral("Could not load your preferences.");
const QString kSaveFailed = QStringLiteral("Could not save that.");

QCoro::Task<> nothingToWaitFor()
{
    co_return;
}

} // namespace

PreferencesStore::PreferencesStore(APIClient api, AccessTokenProvider accessToken, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_accessToken(std::move(accessToken))
{
}

QCoro::Task<> PreferencesStore::load()
{
    ++m_loadsInFlight;
    return loadPreferences(QPointer(this), m_api, m_accessToken, m_generation);
}

QCoro::Task<> PreferencesStore::update(Mutation mutation)
{
    Preferences changed = m_preferences;
    mutation(changed);
    if (changed == m_preferences) {
        return nothingToWaitFor();
    }
    m_pending.push_back(PreferencesChange::between(m_preferences, changed));
    setPreferences(changed);
    ++m_generation;
    setLastError({});
    return startSavingIfIdle();
}

QCoro::Task<> PreferencesStore::loadPreferences(QPointer<PreferencesStore> self, APIClient api,
                                                AccessTokenProvider accessToken, qint64 startGeneration)
{
    std::optional<Preferences> loaded;
    QString failure;
    try {
        const QString token = co_await accessToken();
        const QByteArray body = co_await api.sendReturningData(QStringLiteral("GET"), kPath, std::nullopt, token);
        loaded = Preferences::fromJson(body);
    } catch (const APIError &error) {
        failure = error.message();
    } catch (...) {
        failure = kLoadFailed;
    }
    if (!self) {
        co_return;
    }
    --self->m_loadsInFlight;
    if (!loaded) {
        self->failLoad(failure);
        co_return;
    }
    self->adoptLoaded(*loaded, startGeneration);
    co_await self->startSavingIfIdle();
}

void PreferencesStore::failLoad(const QString &failure)
{
    // Held changes wait for the service's own values, which no load is now
    // bringing; saved over the defaults they would overwrite the user's.
    if (!m_isLoaded && m_loadsInFlight == 0 && !m_pending.empty()) {
        m_pending.clear();
        showConfirmedWithPending();
        setLastError(kSaveFailed);
        return;
    }
    setLastError(failure);
}

void PreferencesStore::adoptLoaded(const Preferences &loaded, qint64 startGeneration)
{
    // Before the first load nothing has been saved, so the answer is the
    // service's whole word and the held changes are replayed over it. After
    // it, a change made while this load waited is being saved, and that
    // save's answer is newer than this one.
    if (m_isLoaded && m_generation != startGeneration) {
        return;
    }
    m_confirmed = loaded;
    showConfirmedWithPending();
    setLoaded();
    setLastError({});
}

QCoro::Task<> PreferencesStore::startSavingIfIdle()
{
    if (!m_isLoaded || m_saving || m_pending.empty()) {
        return nothingToWaitFor();
    }
    m_saving = true;
    return saveChanges(QPointer(this));
}

// One save at a time, each applying its own change over what the service
// last confirmed: a later save never carries an earlier one that failed, and
// an earlier failure never takes back a later save.
QCoro::Task<> PreferencesStore::saveChanges(QPointer<PreferencesStore> self)
{
    while (self && !self->m_pending.empty()) {
        Preferences target = self->m_confirmed;
        self->m_pending.front().applyTo(target);
        std::optional<Preferences> answer;
        QString failure;
        if (target == self->m_confirmed) {
            answer = target;
        } else {
            try {
                answer = co_await patch(self->m_api, self->m_accessToken, target.updateBody());
            } catch (const APIError &error) {
                failure = error.message();
            } catch (...) {
                failure = kSaveFailed;
            }
            if (!self) {
                co_return;
            }
        }
        self->finishSave(answer, failure);
    }
    if (self) {
        self->m_saving = false;
    }
}

void PreferencesStore::finishSave(const std::optional<Preferences> &answer, const QString &failure)
{
    m_pending.pop_front();
    if (answer) {
        m_confirmed = *answer;
        showConfirmedWithPending();
        // The answer is the whole set the service holds, as good as a load.
        setLoaded();
    } else {
        showConfirmedWithPending();
        setLastError(failure);
    }
}

void PreferencesStore::showConfirmedWithPending()
{
    Preferences shown = m_confirmed;
    for (const PreferencesChange &change : m_pending) {
        change.applyTo(shown);
    }
    setPreferences(shown);
}

// Built here rather than through sendReturningData: a transport failure must
// reach the caller as itself (shown as "Could not save that."), not worded as
// an APIError.
QCoro::Task<Preferences> PreferencesStore::patch(APIClient api, AccessTokenProvider accessToken, QByteArray body)
{
    const auto url = APIClient::url(kPath, api.baseURL());
    const QString scheme = url ? url->scheme().toLower() : QString();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw APIError(0, QStringLiteral("Malformed preferences URL"));
    }
    const QString token = co_await accessToken();
    const QByteArray answer = co_await api.exchange(*url, "PATCH", body, token);
    co_return Preferences::fromJson(answer);
}

void PreferencesStore::setPreferences(const Preferences &preferences)
{
    if (m_preferences == preferences) {
        return;
    }
    m_preferences = preferences;
    emit preferencesChanged();
}

void PreferencesStore::setLoaded()
{
    if (m_isLoaded) {
        return;
    }
    m_isLoaded = true;
    emit isLoadedChanged();
}

void PreferencesStore::setLastError(const QString &message)
{
    if (m_lastError == message) {
        return;
    }
    m_lastError = message;
    emit lastErrorChanged();
}
