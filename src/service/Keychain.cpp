#include "service/Keychain.h"

#include "foundation/BuildConfig.h"
#include "service/KeychainSecretStore.h"
#include "service/SharedOutcome.h"

#include <QStringDecoder>

#include <functional>

struct Keychain::Queue
{
    // Settles when the operation called last has ended; none before the first.
    std::shared_ptr<SharedOutcome<>> tail;
};

namespace {

std::optional<QString> utf8Text(const std::optional<QByteArray> &bytes)
{
    if (!bytes) {
        return std::nullopt;
    }
    // Exactly as stored: a leading byte-order mark stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// Takes its turn at call time (a QCoro task runs eagerly up to its first
// suspension), then waits for the operation called before it to end, runs,
// and lets the next one go whether it succeeded or failed.
template<typename T>
QCoro::Task<T> Keychain::inTurn(std::shared_ptr<Queue> queue, std::function<QCoro::Task<T>()> operation)
{
    const std::shared_ptr<SharedOutcome<>> previous = std::exchange(queue->tail, SharedOutcome<>::create());
    struct Release
    {
        std::shared_ptr<SharedOutcome<>> outcome;
        ~Release() { outcome->resolve(); }
    } release {queue->tail};
    queue.reset();
    if (previous) {
        co_await previous->wait();
    }
    co_return co_await operation();
}

Keychain::Keychain(QString service, std::optional<QString> accessGroup, std::shared_ptr<SecretStore> store)
    : m_service(std::move(service))
    , m_accessGroup(std::move(accessGroup))
    , m_store(std::move(store))
    , m_queue(std::make_shared<Queue>())
{
}

const Keychain &Keychain::session()
{
    static const Keychain keychain(sessionService(BuildConfig::current().defaultsSuiteName),
                                   BuildConfig::current().keychainAccessGroup, std::make_shared<KeychainSecretStore>());
    return keychain;
}

QString Keychain::sessionService(const QString &defaultsSuiteName)
{
    return defaultsSuiteName + QStringLiteral(".session");
}

SecretItem Keychain::item(const QString &account) const
{
    return SecretItem {m_service, account, m_accessGroup};
}

QCoro::Task<std::optional<QByteArray>> Keychain::data(QString account) const
{
    return inTurn<std::optional<QByteArray>>(m_queue,
                                             [store = m_store, item = item(account)] { return store->read(item); });
}

QCoro::Task<std::optional<QString>> Keychain::string(QString account) const
{
    co_return utf8Text(co_await data(std::move(account)));
}

QCoro::Task<> Keychain::setData(QByteArray value, QString account) const
{
    return inTurn<void>(m_queue, [store = m_store, item = item(account), value = std::move(value)] {
        return store->write(item, value);
    });
}

QCoro::Task<> Keychain::setString(QString text, QString account) const
{
    return setData(text.toUtf8(), std::move(account));
}

QCoro::Task<> Keychain::remove(QString account) const
{
    return inTurn<void>(m_queue, [store = m_store, item = item(account)] { return store->remove(item); });
}

QCoro::Task<> Keychain::drain() const
{
    return inTurn<void>(m_queue, []() -> QCoro::Task<> { co_return; });
}
