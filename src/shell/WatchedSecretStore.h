#pragma once

#include "service/SecretStore.h"

#include <functional>
#include <memory>

// Passes every operation to the store it wraps and tells its owner when the
// store fails, so that the shell can say that a sign-in will not outlive
// the process. Failures still reach the caller unchanged.
class WatchedSecretStore : public SecretStore
{
public:
    WatchedSecretStore(std::shared_ptr<SecretStore> store, std::function<void()> onFailure);

    QCoro::Task<std::optional<QByteArray>> read(SecretItem item) override;
    QCoro::Task<> write(SecretItem item, QByteArray value) override;
    QCoro::Task<> remove(SecretItem item) override;

private:
    // Rethrows what the operation threw, after reporting a store failure.
    template<typename T> QCoro::Task<T> watched(QCoro::Task<T> operation);

    std::shared_ptr<SecretStore> m_store;
    std::function<void()> m_onFailure;
};
