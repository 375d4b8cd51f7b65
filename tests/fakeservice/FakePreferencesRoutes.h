#pragma once

#include "fakeservice/FakeHttpServer.h"

#include <QJsonObject>
#include <QObject>

class FakeService;

// "/me/preferences" of the fake service: GET answers the stored preferences,
// PATCH stores the members its body carries (a body without "language" keeps
// the stored one) and answers the whole stored set. Both want a bearer token.
// Lives as a child of its service; the service starts with none stored.
class FakePreferencesRoutes : public QObject
{
    Q_OBJECT

public:
    explicit FakePreferencesRoutes(FakeService *service);

    // The routes installed in that service.
    static FakePreferencesRoutes &of(FakeService &service);

    const QJsonObject &stored() const { return m_stored; }
    void setStored(QJsonObject preferences) { m_stored = std::move(preferences); }

private:
    FakeResponse read(const FakeRequest &request) const;
    FakeResponse patch(const FakeRequest &request);
    FakeResponse storedAnswer() const;

    QJsonObject m_stored;
};
