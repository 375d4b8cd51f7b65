#pragma once

#include <QString>

class FakeAuthRoutes;
class FakeService;

// The room where most colleagues sit, and the first of them: the try-out
// seats that colleague in the room's call as the media server's guest.
struct DemoOfficeBusiestRoom
{
    QString roomId;
    QString occupantIdentity;
    QString occupantName;
};

// The demo account's user id.
inline const QString kDemoUser = QStringLiteral("u-demo");

// A lived-in office for the try-out: the demo account (demo@plendix.test,
// password "demo") owns a workspace with a handful of rooms and colleagues,
// some of whom sit in rooms already.
DemoOfficeBusiestRoom seedDemoOffice(FakeService &service, FakeAuthRoutes &auth);
