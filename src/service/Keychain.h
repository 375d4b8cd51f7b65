#pragma once

#include "service/SecretStore.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// Small secrets of the program, one item per account name under one service
// name (and, when configured, one access group). Copies share one serial
// queue: every operation takes effect in the order it was called, whichever
// task called it and whether or not anyone awaits it, so a removal asked for
// after a write is never overtaken by that write.
class Keychain
{
public:
    using Failure = KeychainFailure;

    Keychain(QString service, std::optional<QString> accessGroup, std::shared_ptr<SecretStore> store);

    // The store of the sign-in session's tokens: the desktop keychain under
    // "<defaults suite>.session", created once at first use.
    static const Keychain &session();
    static QString sessionService(const QString &defaultsSuiteName);

    const QString &service() const { return m_service; }
    const std::optional<QString> &accessGroup() const { return m_accessGroup; }

    // Nothing when no item exists; a store failure throws Failure.
    QCoro::Task<std::optional<QByteArray>> data(QString account) const;
    // As data(), decoded as UTF-8; bytes that are not valid UTF-8 read as nothing.
    QCoro::Task<std::optional<QString>> string(QString account) const;
    QCoro::Task<> setData(QByteArray value, QString account) const;
    // Stored as its UTF-8 bytes.
    QCoro::Task<> setString(QString text, QString account) const;
    // Removing an account that has no item succeeds.
    QCoro::Task<> remove(QString account) const;

    // Ends once every operation called before it has taken effect.
    QCoro::Task<> drain() const;

private:
    struct Queue;

    SecretItem item(const QString &account) const;
    template<typename T>
    static QCoro::Task<T> inTurn(std::shared_ptr<Queue> queue, std::function<QCoro::Task<T>()> operation);

    QString m_service;
    std::optional<QString> m_accessGroup;
    std::shared_ptr<SecretStore> m_store;
    std::shared_ptr<Queue> m_queue;
};
