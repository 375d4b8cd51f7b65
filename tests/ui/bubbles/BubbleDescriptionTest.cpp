/*
 * Checks the words and addresses a bubble derives from its facts: the description read out for it,
 * the address of its avatar picture and its monogram. The functions under test take plain values
 * and return a result, so each test runs a table or a few direct calls and needs no call or
 * window. The expected sentences are English, so the description tests pass english() as the
 * localization.
 */
#include "ui/bubbles/BubbleDescription.h"
#include "support/English.h"
#include "ui/bubbles/BubbleStyle.h"

#include "foundation/Localization.h"

#include <gtest/gtest.h>

namespace {

TEST(BubbleDescription, NamesThePersonThenWhatIsGoingOnInAFixedOrder)
{
    struct Case
    {
        const char *what;
        BubbleFacts facts;
        QString description;
    };
    const QString ana = QStringLiteral("Ana");
    // Fields left out of a case keep their defaults and must add nothing to the sentence. The
    // named fields have to stand in the order BubbleFacts declares them, or the table does not
    // compile. isHighlighted marks the own bubble here and turns the connection text from "Ana
    // lost" into "Your connection".
    const Case cases[] = {
        {"a quiet bubble", {.displayName = ana}, QStringLiteral("Ana")},
        {"everything at once",
         {.displayName = ana,
          .isSpeaking = true,
          .isMuted = true,
          .isLocallyMuted = true,
          .isScreenSharing = true,
          .isHandRaised = true,
          .reaction = QStringLiteral("🎉"),
          .connectionQuality = CallConnectionQuality::lost},
         QStringLiteral(
             "Ana, speaking, microphone off, muted for you, sharing the screen, hand raised, reacted with 🎉, "
             "Ana lost their connection")},
        {"the own bubble speaks muted on a poor line",
         {.displayName = QStringLiteral("Me"),
          .isSpeaking = true,
          .isMuted = true,
          .connectionQuality = CallConnectionQuality::poor,
          .isHighlighted = true},
         QStringLiteral("Me, speaking, microphone off, Your connection is poor")},
        {"a fine connection says nothing",
         {.displayName = ana, .connectionQuality = CallConnectionQuality::excellent},
         QStringLiteral("Ana")},
        {"a share tile is its label", {.displayName = QStringLiteral("Slides")}, QStringLiteral("Slides")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bubbleDescription(english(), c.facts), c.description);
    }
}

TEST(BubbleDescription, PeerTextIsTakenAsItStands)
{
    // A name that looks like a format directive or markup is not expanded.
    const BubbleFacts facts {.displayName = QStringLiteral("%@ <b>x</b>"),
                             .reaction = QStringLiteral("%@"),
                             .connectionQuality = CallConnectionQuality::poor};
    // The name appears twice because the connection text names the person again. Text already
    // filled in must not be searched for places to fill: a "%@" in the name would otherwise
    // swallow the next value.
    EXPECT_EQ(bubbleDescription(english(), facts),
              QStringLiteral("%@ <b>x</b>, reacted with %@, %@ <b>x</b> has a poor connection"));
}

TEST(BubbleAvatarAddress, KeysBecomeAddressesOnlyWherePicturesMayBeFetched)
{
    // Relative keys are expected below v1/. By the usual rules for relative addresses that needs
    // the slash at the end, without which v1 itself would be replaced.
    const QUrl api(QStringLiteral("https://api.plendix.test/v1/"));
    struct Case
    {
        QString key;
        QUrl address;
    };
    // The scheme is matched without regard to case, and a refused key gives an empty address
    // rather than an error.
    const Case cases[] = {
        {QString(), QUrl()},
        {QStringLiteral("HTTPS://cdn.plendix.test/a.png"), QUrl(QStringLiteral("https://cdn.plendix.test/a.png"))},
        {QStringLiteral("data:image/png;base64,AAAA"), QUrl(QStringLiteral("data:image/png;base64,AAAA"))},
        {QStringLiteral("avatars/u1.png"), QUrl(QStringLiteral("https://api.plendix.test/v1/avatars/u1.png"))},
        // Plain http only to this computer; blob: and other schemes never.
        {QStringLiteral("http://cdn.plendix.test/a.png"), QUrl()},
        {QStringLiteral("http://127.0.0.1:8080/a.png"), QUrl(QStringLiteral("http://127.0.0.1:8080/a.png"))},
        {QStringLiteral("blob:https://x.test/1"), QUrl()},
        {QStringLiteral("file:///etc/passwd"), QUrl()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(BubbleStyle::avatarAddress(c.key, api), c.address);
    }
}

TEST(BubbleMonogram, IsTheFirstLetterOfTheTrimmedNameInCapitals)
{
    EXPECT_EQ(BubbleStyle::monogram(QStringLiteral(" ana")), QStringLiteral("A"));
    EXPECT_EQ(BubbleStyle::monogram(QStringLiteral("émile")), QStringLiteral("É"));
    // Capitals can be longer than the letter they come from, so the result may hold more than one
    // character.
    EXPECT_EQ(BubbleStyle::monogram(QStringLiteral("ßen")), QStringLiteral("SS"));
    // Nothing is left after trimming, so there is no first letter to take and the monogram is
    // empty.
    EXPECT_EQ(BubbleStyle::monogram(QStringLiteral("   ")), QString());
    // This emoji is three code points joined into one visible character. Cutting after the first
    // code unit or code point would break it.
    EXPECT_EQ(BubbleStyle::monogram(QStringLiteral("👩‍💻 Dev")), QStringLiteral("👩‍💻"));
}

} // namespace
