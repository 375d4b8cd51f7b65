#pragma once

class FakeAuthRoutes;
class FakeService;

// A lived-in office for the try-out: the demo account (demo@plendix.test,
// password "demo") owns a workspace with a handful of rooms and colleagues,
// some of whom sit in rooms already.
void seedDemoOffice(FakeService &service, FakeAuthRoutes &auth);
