#pragma once

#include "fakeservice/FakeService.h"
#include "service/ServicePrinters.h"
#include "service/WorkspacesAPI.h"
#include "support/Await.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <stdexcept>

// The error a token provider fails with when no token can be had.
struct TokenUnavailable : std::runtime_error
{
    TokenUnavailable()
        : std::runtime_error("no access token")
    {
    }
};

// A request as every endpoint sends it: its method and target, the JSON
// "Accept", the bearer token, and a JSON body with its type only when given.
inline void expectRequest(const FakeRequest &request, const QByteArray &method, const QString &target,
                          const QString &token, const std::optional<QJsonObject> &body = std::nullopt)
{
    EXPECT_EQ(request.method, method);
    EXPECT_EQ(QString::fromUtf8(request.target), target);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), body ? QByteArray("application/json") : QByteArray());
    if (body) {
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), *body);
    } else {
        EXPECT_TRUE(request.body.isEmpty());
    }
}

// An endpoint set against the fake service, whose state holds Ada (owner of
// the workspace "Acme" with the room "Lab") and Bo (a member of it).
class WorkspacesAPIFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        FakeWorkspaceState &state = service.workspaceState();
        ada = state.addUser(QStringLiteral("ada@example.com"), QStringLiteral("Ada")).id;
        bo = state.addUser(QStringLiteral("bo@example.com")).id;
        state.setSignedInUser(ada);
        state.acceptToken(QStringLiteral("tok-bo"), bo);
        workspaceId = state.addWorkspace(QStringLiteral("Acme"), QStringLiteral("acme"), ada).id;
        state.addMember(workspaceId, bo, FakeRole::member);
        roomId = state.addRoom(workspaceId, QStringLiteral("Lab"), QStringLiteral("lab"), ada).id;
    }

    WorkspacesAPI api()
    {
        return WorkspacesAPI(APIClient(service.baseURL(), &session), [this]() -> QCoro::Task<QString> {
            ++tokenRequests;
            if (tokenFails) {
                throw TokenUnavailable();
            }
            // A copy: g++ 12 moves a member named in co_return.
            co_return QString(token);
        });
    }

    FakeRoom &room() { return *service.workspaceState().room(roomId); }

    FakeService service;
    QNetworkAccessManager session;
    QString token = QStringLiteral("tok-ada");
    bool tokenFails = false;
    int tokenRequests = 0;
    QString ada;
    QString bo;
    QString workspaceId;
    QString roomId;
};
