#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>

// The attributes that identify one stored secret.
struct SecretItem
{
    QString service;
    QString account;
    // Only when configured; none means no group attribute is given at all.
    std::optional<QString> accessGroup;

    bool operator==(const SecretItem &) const = default;
};

// A secret store that failed for a reason other than a missing item. It
// carries the backend's status code unchanged and no text of its own.
class KeychainFailure : public std::exception
{
public:
    explicit KeychainFailure(qint32 status)
        : m_status(status)
    {
    }

    qint32 status() const { return m_status; }
    const char *what() const noexcept override { return "unexpected keychain status"; }
    bool operator==(const KeychainFailure &other) const { return m_status == other.m_status; }

private:
    qint32 m_status;
};

// Where small secrets live: the desktop's keychain, or memory in tests. Every
// operation throws KeychainFailure on failure; a missing item is not one.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Nothing when no such item exists.
    virtual QCoro::Task<std::optional<QByteArray>> read(SecretItem item) = 0;
    // Replaces the item's value, or adds the item when there is none.
    virtual QCoro::Task<> write(SecretItem item, QByteArray value) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<> remove(SecretItem item) = 0;
};
