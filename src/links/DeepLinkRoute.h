#pragma once

#include <QString>

#include <optional>
#include <variant>

// Where a link leads. Payloads are the decoded path segments, compared exactly.
struct DeepLinkRoute
{
    struct Workspace
    {
        QString slug;
        bool operator==(const Workspace &) const = default;
    };
    struct WorkspaceById
    {
        QString id;
        bool operator==(const WorkspaceById &) const = default;
    };
    struct Room
    {
        QString workspaceSlug;
        QString roomSlug;
        bool operator==(const Room &) const = default;
    };
    struct RoomById
    {
        QString workspaceId;
        QString roomId;
        bool operator==(const RoomById &) const = default;
    };
    struct Instant
    {
        QString code;
        bool operator==(const Instant &) const = default;
    };
    // Any other path, opened in the web application; begins with "/".
    struct Web
    {
        QString path;
        bool operator==(const Web &) const = default;
    };
    struct Home
    {
        bool operator==(const Home &) const = default;
    };
    struct Settings
    {
        bool operator==(const Settings &) const = default;
    };

    using Value = std::variant<Workspace, WorkspaceById, Room, RoomById, Instant, Web, Home, Settings>;

    Value value;

    template<typename Case> const Case *as() const { return std::get_if<Case>(&value); }
    // A room, a room by id or an instant room: the routes that open a call.
    bool leadsToRoom() const;

    bool operator==(const DeepLinkRoute &) const = default;
};

// An application link: its route and the sign-in hand-off ticket its query
// carried under "handoff".
struct DeepLink
{
    DeepLinkRoute route;
    std::optional<QString> handoffTicket;

    bool operator==(const DeepLink &) const = default;
};
