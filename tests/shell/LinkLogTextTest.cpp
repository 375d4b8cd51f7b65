#include "shell/DeepLinkIntake.h"

#include <gtest/gtest.h>

// The log says which part of the web application a link opened, never who
// or what it named.
TEST(LinkLogText, AWebPathKeepsOnlyItsSectionAndHidesTheRest)
{
    const struct
    {
        const char *path;
        const char *logged;
    } cases[] = {
        {"/billing", R"(web(path: "/billing"))"},
        {"/people/ada.lovelace@example.com", R"(web(path: "/people/<hidden>"))"},
        {"/workspaces/W1/members/R1", R"(web(path: "/workspaces/<hidden>/<hidden>/<hidden>"))"},
        {"/ada.lovelace@example.com", R"(web(path: "/<hidden>"))"},
        {"/Invite-3f9a2c", R"(web(path: "/<hidden>"))"},
        {"/", R"(web(path: "/"))"},
    };
    for (const auto &entry : cases) {
        const DeepLinkRoute route {DeepLinkRoute::Web {QString::fromUtf8(entry.path)}};
        EXPECT_EQ(DeepLinkIntake::routeText(route).toStdString(), entry.logged) << entry.path;
    }
}
