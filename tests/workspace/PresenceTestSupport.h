#pragma once

#include "foundation/Log.h"
#include "foundation/LogFile.h"
#include "service/AccessTokenProvider.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"
#include "workspace/PresenceStatus.h"
#include "workspace/TimeScale.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

inline void PrintTo(const PresenceStatus &status, std::ostream *out)
{
    *out << status.description().toStdString();
}

// The presence channel's schedule at a thousandth: the 20 s heartbeat comes
// every 20 ms and the longest back-off wait lasts 30 ms.
constexpr TimeScale kFastTime {0.001};

// Long enough for anything the client does on loopback; only a bound on a
// wait that ends as soon as its condition holds.
constexpr int kPatience = 5000;

inline bool eventually(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, kPatience);
}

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
