#pragma once

// What a benchmark that runs the whole client in its own process needs: a
// keychain in memory and a home of its own.
#include "service/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <optional>

namespace BenchHome {

// The sign-in's tokens, kept for the one process.
class MemoryKeychain : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(SecretItem item) override
    {
        const auto found = m_items.constFind(key(item));
        std::optional<QByteArray> value = found == m_items.constEnd() ? std::nullopt : std::optional(*found);
        co_return value;
    }
    QCoro::Task<> write(SecretItem item, QByteArray value) override
    {
        m_items.insert(key(item), value);
        co_return;
    }
    QCoro::Task<> remove(SecretItem item) override
    {
        m_items.remove(key(item));
        co_return;
    }

private:
    static QString key(const SecretItem &item) { return item.service + QLatin1Char('\n') + item.account; }

    QHash<QString, QByteArray> m_items;
};

// The user's folders in a temporary home, so that nothing of the real
// client's settings, logs or single-instance socket is touched.
inline void moveHomeTo(const QString &root)
{
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

} // namespace BenchHome
