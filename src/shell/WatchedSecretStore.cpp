/*
 * Wraps another secret store, sending each read, write and remove through watched, which awaits
 * the inner task and passes on its result. Only a thrown KeychainFailure calls onFailure; other
 * exceptions pass without a report.
 */
#include "shell/WatchedSecretStore.h"

WatchedSecretStore::WatchedSecretStore(std::shared_ptr<SecretStore> store, std::function<void()> onFailure)
    : m_store(std::move(store))
    , m_onFailure(std::move(onFailure))
{
}

template<typename T> QCoro::Task<T> WatchedSecretStore::watched(QCoro::Task<T> operation)
{
    // Copied first: the store may be gone when the operation ends.
    const auto onFailure = m_onFailure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
        } else {
            co_return co_await std::move(operation);
        }
    } catch (const KeychainFailure &) {
        if (onFailure) {
            onFailure();
        }
        throw;
    }
}

QCoro::Task<std::optional<QByteArray>> WatchedSecretStore::read(SecretItem item)
{
    return watched(m_store->read(std::move(item)));
}

QCoro::Task<> WatchedSecretStore::write(SecretItem item, QByteArray value)
{
    return watched(m_store->write(std::move(item), std::move(value)));
}

QCoro::Task<> WatchedSecretStore::remove(SecretItem item)
{
    return watched(m_store->remove(std::move(item)));
}
