/*
 * Checks the wording of link failures and the life of the notice that shows them. A failure is
 * turned into text through a Localization, while LinkNotices holds at most one notice with an
 * optional action. Setting, clearing and running the action all go through that one slot, and
 * noticeChanged is expected only when its content really differs.
 */
#include "links/LinkNotices.h"
#include "foundation/Localization.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Kind = DeepLinkFailure::Kind;

TEST(DeepLinkFailure, TextOfEveryFailure)
{
    const Localization english(AppLanguage::en);
    struct Case
    {
        DeepLinkFailure failure;
        QString text;
    };
    // Expected texts come from the same string table, with "%@" replaced by the status code. The
    // code 12345 has to appear as plain digits, without a thousands separator. A message is shown
    // word for word, even when it is empty.
    const Case cases[] = {
        {DeepLinkFailure::status(500),
         english.text(QStringLiteral("workspace.joinByLink.errorGeneric"))
             .replace(QStringLiteral("%@"), QStringLiteral("500"))},
        {DeepLinkFailure::status(12345),
         english.text(QStringLiteral("workspace.joinByLink.errorGeneric"))
             .replace(QStringLiteral("%@"), QStringLiteral("12345"))},
        {DeepLinkFailure::message(QStringLiteral("The service is unreachable.")),
         QStringLiteral("The service is unreachable.")},
        {DeepLinkFailure::message(QString()), QString()},
        {DeepLinkFailure::of(Kind::signInRequired), english.text(QStringLiteral("workspace.joinByLink.errorSignIn"))},
        {DeepLinkFailure::of(Kind::noAccess), english.text(QStringLiteral("workspace.joinByLink.errorNoAccess"))},
        {DeepLinkFailure::of(Kind::notFound), english.text(QStringLiteral("workspace.joinByLink.errorNotFound"))},
        {DeepLinkFailure::of(Kind::instantNotFound),
         english.text(QStringLiteral("workspace.joinByLink.errorNotFoundInstant"))},
        {DeepLinkFailure::of(Kind::notARoomLink), english.text(QStringLiteral("workspace.joinByLink.errorNotLink"))},
        {DeepLinkFailure::of(Kind::alreadyInCall),
         english.text(QStringLiteral("workspace.joinByLink.errorAlreadyInCall"))},
        {DeepLinkFailure::of(Kind::couldNotOpen), english.text(QStringLiteral("workspace.joinByLink.errorOpenFailed"))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.failure.text(english), c.text);
        // A key the table lacks comes back as the key itself, on both sides of the comparison
        // above, which would then still pass. The prefix check catches that case.
        EXPECT_FALSE(c.failure.text(english).startsWith(QStringLiteral("workspace."))) << c.text.toStdString();
    }
    EXPECT_NE(DeepLinkFailure::status(500), DeepLinkFailure::status(404));
    EXPECT_NE(DeepLinkFailure::of(Kind::notFound), DeepLinkFailure::of(Kind::instantNotFound));
}

TEST(DeepLinkFailure, AKeyMissingFromTheTableShowsTheKey)
{
    // No tables exist under this path, so each lookup misses.
    const Localization empty(AppLanguage::en, QStringLiteral(":/no-tables-here"));
    EXPECT_EQ(DeepLinkFailure::of(Kind::notFound).text(empty), QStringLiteral("workspace.joinByLink.errorNotFound"));
}

TEST(LinkNotices, TellsObserversOnlyOfRealChanges)
{
    LinkNotices notices;
    QSignalSpy changed(&notices, &LinkNotices::noticeChanged);
    // Nothing is shown yet, so clearing must not emit the signal.
    notices.clear();
    EXPECT_EQ(changed.count(), 0);
    const LinkNotice notFound {DeepLinkFailure::of(Kind::notFound), std::nullopt};
    notices.set(notFound);
    notices.set(notFound);
    EXPECT_EQ(changed.count(), 1);
    // The failure is the same as before, but the added action key makes it a different notice, so
    // the count goes from 1 to 2.
    notices.set(LinkNotice {DeepLinkFailure::of(Kind::notFound), LinkNotice::kLeaveAndJoinKey});
    EXPECT_EQ(changed.count(), 2);
    notices.clear();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(notices.notice(), std::nullopt);
}

TEST(LinkNotices, ALaterFailureReplacesAnActionNoticeAndDropsItsAction)
{
    LinkNotices notices;
    int runs = 0;
    notices.set(LinkNotice {DeepLinkFailure::of(Kind::alreadyInCall), LinkNotice::kLeaveAndJoinKey},
                [&runs] { ++runs; });
    notices.set(LinkNotice {DeepLinkFailure::of(Kind::noAccess), std::nullopt});
    // Setting a notice without an action must also drop the stored one, or the button of an old
    // notice could act on a new one.
    EXPECT_FALSE(notices.action());
    // With no action left, this still takes the notice down, and the replaced lambda must not run.
    notices.runAction();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(notices.notice(), std::nullopt);
}

TEST(LinkNotices, TheActionRunsOnceAndANoticeItSetsStaysShown)
{
    LinkNotices notices;
    int runs = 0;
    const LinkNotice followUp {DeepLinkFailure::of(Kind::notFound), std::nullopt};
    // The action checks that the old notice is already gone when it starts. If runAction cleared
    // the notice after the call instead, it would wipe out the follow-up set here.
    notices.set(LinkNotice {DeepLinkFailure::of(Kind::alreadyInCall), LinkNotice::kLeaveAndJoinKey},
                [&runs, &notices, followUp] {
                    ++runs;
                    EXPECT_EQ(notices.notice(), std::nullopt);
                    notices.set(followUp);
                });
    notices.runAction();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(notices.notice(), followUp);
    // The action is used up by its one run, and the follow-up brought none of its own.
    EXPECT_FALSE(notices.action());
}

} // namespace
