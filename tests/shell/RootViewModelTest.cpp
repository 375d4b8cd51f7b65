/*
 * Checks two static functions of RootViewModel that need neither a window nor a network: one picks
 * the screen from the sign-in and call states, the other finds the name of the room a call is in.
 * Both depend on their arguments alone, so each case is a plain call and a comparison.
 */
#include "shell/RootViewModel.h"

#include <gtest/gtest.h>

using Screen = RootViewModel::Screen;
using Call = CallState::Kind;
using SignIn = AuthState::Kind;

TEST(RootViewModel, ChoosesTheScreenFromTheSignInStateFirstThenTheCall)
{
    // The first two rows pair a connected call with a session that is not signed in: the sign-in
    // state wins. Once signed in, connecting and reconnecting count as being in the call, while
    // knocking and failed leave the user in the workspace.
    const struct
    {
        SignIn signIn;
        Call call;
        Screen screen;
    } cases[] = {
        {SignIn::restoring, Call::connected, Screen::restoring}, {SignIn::signedOut, Call::connected, Screen::signIn},
        {SignIn::signedIn, Call::idle, Screen::workspace},       {SignIn::signedIn, Call::knocking, Screen::workspace},
        {SignIn::signedIn, Call::failed, Screen::workspace},     {SignIn::signedIn, Call::connecting, Screen::call},
        {SignIn::signedIn, Call::connected, Screen::call},       {SignIn::signedIn, Call::reconnecting, Screen::call},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(RootViewModel::screenFor(entry.signIn, entry.call), entry.screen)
            << int(entry.signIn) << " " << int(entry.call);
    }
}

TEST(RootViewModel, NamesTheCallsRoomOnlyWhenTheSelectedWorkspaceHasIt)
{
    Room design;
    design.id = QStringLiteral("r-2");
    design.name = QStringLiteral("Design");
    LiveKitGrant grant;
    grant.roomId = QStringLiteral("r-2");
    EXPECT_EQ(RootViewModel::roomName({design}, grant), QStringLiteral("Design"));
    // A grant may be for a room the given list lacks. The answer is then no name at all, not an
    // empty one, and the same holds without a grant.
    grant.roomId = QStringLiteral("r-elsewhere");
    EXPECT_EQ(RootViewModel::roomName({design}, grant), std::nullopt);
    EXPECT_EQ(RootViewModel::roomName({design}, std::nullopt), std::nullopt);
}
