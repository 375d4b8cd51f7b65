#pragma once

class FakeService;
class FakeWorkspaceState;

// Serves the workspace, room, avatar, call and chat endpoints from the
// state, with the service's answers and refusals. The state must outlive
// the service's routes.
void installWorkspaceRoutes(FakeService &service, FakeWorkspaceState &state);
