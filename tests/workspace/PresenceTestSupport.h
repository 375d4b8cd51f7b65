#pragma once

#include "foundation/Log.h"
#include "foundation/LogFile.h"
#include "service/AccessTokenProvider.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"
#include "workspace/PresenceStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>

inline void PrintTo(const PresenceStatus &status, std::ostream *out)
{
    *out << status.description().toStdString();
}

// Long enough for anything the client does on loopback; only a bound on a
// wait that ends as soon as its condition holds.
constexpr int kPatience = 5000;

// The workspace the presence tests watch.
inline const QString kWorkspace = QStringLiteral("w1");

// A presence payload as the socket hands it on: the parsed "data" member.
inline QJsonValue payloadJson(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

inline bool eventually(const std::function<bool()> &condition)
{
    return runUntil(condition, std::chrono::milliseconds(kPatience));
}

// The channel's waits, which it states in seconds, on a virtual clock.
inline std::chrono::milliseconds inSeconds(double count)
{
    return std::chrono::milliseconds(std::llround(count * 1000.0));
}

// Lets the wait a socket states in its status pass on the virtual clock, once
// for each time the socket begins one: a wait called off is not passed again.
class ReconnectWaits
{
public:
    explicit ReconnectWaits(ManualClock &clock)
        : m_clock(clock)
    {
    }

    // `statusChanges` counts the status changes so far.
    void pass(const PresenceStatus &status, qsizetype statusChanges)
    {
        if (status.kind != PresenceStatus::Kind::waitingToReconnect || statusChanges == m_passedAt) {
            return;
        }
        m_passedAt = statusChanges;
        m_clock.advance(inSeconds(status.afterSeconds));
    }
    // For a new socket, whose status changes are counted from zero again.
    void reset() { m_passedAt = -1; }

private:
    ManualClock &m_clock;
    qsizetype m_passedAt = -1;
};

// Collects what is written to the presence log while it lives.
class PresenceLog
{
public:
    PresenceLog()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&PresenceLog::capture);
    }
    ~PresenceLog() { qInstallMessageHandler(m_previous); }
    PresenceLog(const PresenceLog &) = delete;
    PresenceLog &operator=(const PresenceLog &) = delete;

    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "plendix.presence") == 0) {
            lines().append(message);
        }
    }

    QtMessageHandler m_previous = nullptr;
};

// Opens every token request held back by a TokenSource.
class TokenGate : public QObject
{
    Q_OBJECT

signals:
    void opened();
};

// The access-token provider of the tests: records whether each request asked
// for a refresh and answers with `answer` (which may throw); while `gated`
// it holds every request back until releasePending().
class TokenSource
{
public:
    QList<bool> requests;
    int answered = 0;
    bool gated = false;
    std::function<QString(bool forceRefresh)> answer = [](bool) { return QStringLiteral("alice"); };

    ForcingAccessTokenProvider provider()
    {
        return [this](bool forceRefresh) -> QCoro::Task<QString> {
            requests.append(forceRefresh);
            if (gated) {
                co_await qCoro(&m_gate, &TokenGate::opened);
            }
            ++answered;
            co_return answer(forceRefresh);
        };
    }

    int pending() const { return static_cast<int>(requests.size()) - answered; }

    void releasePending() { emit m_gate.opened(); }

private:
    TokenGate m_gate;
};
