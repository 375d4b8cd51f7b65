#pragma once

#include "service/SecretStore.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <chrono>

// Secrets in memory, for tests. Each kind of operation can be given a latency,
// so that work started later could overtake it, and every operation can be
// made to fail. The journal lists the writes and removals in the order they
// took effect.
class MemorySecretStore : public SecretStore
{
public:
    enum class Operation { read, write, remove };

    QCoro::Task<std::optional<QByteArray>> read(SecretItem item) override;
    QCoro::Task<> write(SecretItem item, QByteArray value) override;
    QCoro::Task<> remove(SecretItem item) override;

    void setLatency(Operation operation, std::chrono::milliseconds latency);
    // Every operation called from now on fails with this status; nothing to
    // succeed again.
    void setFailure(std::optional<qint32> status) { m_failure = status; }

    // Direct access, without latency or failure.
    void put(const SecretItem &item, const QByteArray &value);
    std::optional<QByteArray> value(const SecretItem &item) const;
    qsizetype count() const { return m_items.size(); }

    // "write <account>" and "remove <account>", in the order they took effect.
    const QStringList &journal() const { return m_journal; }
    // Every item an operation was asked about, in the order asked.
    const QList<SecretItem> &requests() const { return m_requests; }

private:
    QCoro::Task<> begin(Operation operation, const SecretItem &item);
    static QString keyOf(const SecretItem &item);

    QMap<QString, QByteArray> m_items;
    QMap<Operation, std::chrono::milliseconds> m_latency;
    std::optional<qint32> m_failure;
    QStringList m_journal;
    QList<SecretItem> m_requests;
};
