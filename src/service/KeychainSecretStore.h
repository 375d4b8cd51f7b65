#pragma once

#include "service/SecretStore.h"

namespace QKeychain {
class Job;
}

// The desktop's keychain through QtKeychain: the Secret Service (GNOME
// Keyring, KeePassXC, …) or KWallet. The item's service and account become
// QtKeychain's service and key. The Secret Service has no access groups, so
// the access group is not stored. QtKeychain's plain-text fallback is never
// used: without a keychain every operation fails.
//
// Failures carry QtKeychain's error code: EntryNotFound is a missing item;
// any other error (no backend, access denied, a locked keychain that stays
// locked, …) throws KeychainFailure with that code.
class KeychainSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(SecretItem item) override;
    QCoro::Task<> write(SecretItem item, QByteArray value) override;
    QCoro::Task<> remove(SecretItem item) override;
};
