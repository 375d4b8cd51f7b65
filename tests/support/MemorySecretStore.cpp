/*
 * Keeps secrets in a map and passes every asynchronous operation through `begin` before it touches
 * that map. An operation therefore takes effect, and enters the journal, only after its latency
 * and only if it does not fail.
 */
#include "support/MemorySecretStore.h"

#include <QCoroTimer>

// Records the request and decides its failure when the operation is called,
// then lets the latency pass.
QCoro::Task<> MemorySecretStore::begin(Operation operation, const SecretItem &item)
{
    m_requests.append(item);
    // Copied before the wait, so a `setFailure` during the latency affects later operations only.
    const std::optional<qint32> failure = m_failure;
    const std::chrono::milliseconds latency = m_latency.value(operation, std::chrono::milliseconds(0));
    if (latency.count() > 0) {
        co_await QCoro::sleepFor(latency);
    }
    if (failure) {
        throw KeychainFailure(*failure);
    }
}

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(SecretItem item)
{
    co_await begin(Operation::read, item);
    // Looked up after the latency, so a write that took effect meanwhile is seen.
    co_return value(item);
}

QCoro::Task<> MemorySecretStore::write(SecretItem item, QByteArray value)
{
    co_await begin(Operation::write, item);
    put(item, value);
    m_journal.append(QStringLiteral("write ") + item.account);
}

QCoro::Task<> MemorySecretStore::remove(SecretItem item)
{
    co_await begin(Operation::remove, item);
    // Removing an absent item succeeds and is journalled as well.
    m_items.remove(keyOf(item));
    m_journal.append(QStringLiteral("remove ") + item.account);
}

void MemorySecretStore::setLatency(Operation operation, std::chrono::milliseconds latency)
{
    m_latency.insert(operation, latency);
}

void MemorySecretStore::put(const SecretItem &item, const QByteArray &value)
{
    m_items.insert(keyOf(item), value);
}

std::optional<QByteArray> MemorySecretStore::value(const SecretItem &item) const
{
    const auto found = m_items.constFind(keyOf(item));
    return found == m_items.constEnd() ? std::nullopt : std::optional(*found);
}

QString MemorySecretStore::keyOf(const SecretItem &item)
{
    // The separators keep service "a" with account "bc" apart from "ab" with "c". A missing access
    // group and an empty one share a key.
    return item.service + QLatin1Char('\n') + item.accessGroup.value_or(QString()) + QLatin1Char('\n') + item.account;
}
