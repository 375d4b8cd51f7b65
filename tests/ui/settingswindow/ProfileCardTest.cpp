/*
 * Tests the profile card, from the mapping of failures to text keys up to clicks on the QML card
 * over a fake service. An upload goes from the primary button through AvatarService to the
 * fixture's pick, then as a PUT to the service, after which the session's user is read again and
 * the card follows it. Tests steer this path with pickAnswer, pickFailure, the hold timer and
 * scripted responses, all set before the click. The fixture starts signed out, so a test that
 * needs a particular account state prepares it first and then signs in.
 */
#include "ui/settingswindow/ProfileCardModel.h"

#include "service/APIError.h"
#include "settings/AvatarPicker.h"
#include "support/Await.h"
#include "ui/kit/QmlScene.h"
#include "ui/settingswindow/SettingsRig.h"

#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

// These macros pull in statically linked QML plugins, which the linker could otherwise drop as
// unreferenced; the scene's import of Plendix.SettingsWindow depends on them.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_SettingsWindowPlugin)

namespace {

// The fake service gives an uploaded data URL back as the avatar's address, so this one string
// serves as the picked file, the photo and the expected avatarUrl.
const QString kPayload = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
// These are localization keys, which is what failureKey returns; the fixture tests below compare
// the English text instead.
const QString kUnsupported = QStringLiteral("settings.profile.unsupportedFormat");
const QString kUploadFailed = QStringLiteral("settings.profile.uploadFailed");

using PickFailure = AvatarPicker::Failure;

TEST(ProfileCardFailures, EachFailureHasItsTextAndTheServiceMessageIsNeverShown)
{
    const struct
    {
        // An exception_ptr keeps the thrown type, so one table can hold picker, service and
        // standard exceptions.
        std::exception_ptr failure;
        QString key;
    } cases[] = {
        {std::make_exception_ptr(PickFailure {PickFailure::Kind::notAnImage}), kUnsupported},
        {std::make_exception_ptr(PickFailure {PickFailure::Kind::tooLargeEvenWhenScaled}),
         QStringLiteral("settings.profile.tooLarge")},
        {std::make_exception_ptr(APIError(413, QStringLiteral("Payload too large"))), kUploadFailed},
        {std::make_exception_ptr(std::runtime_error("no token")), kUploadFailed},
    };
    // A 413 from the service gets the general upload key, not the tooLarge one, which belongs to
    // the picker's own refusal.
    for (const auto &entry : cases) {
        EXPECT_EQ(ProfileCardModel::failureKey(entry.failure), entry.key);
    }
}

// The card as the settings tab shows it, for Ann against the fake service;
// the picker answers what the test scripts, held until the test opens it.
class ProfileCard : public ::testing::Test
{
protected:
    // The ASSERT macros cannot be used in a constructor, so a scene that did not load is recorded
    // with ADD_FAILURE and the setup stops. That failure is not fatal and the test body still
    // runs, which is why the first test asserts the root again.
    ProfileCard()
    {
        // The timer is not started here, and QCoro does not suspend on an inactive timer, so pick
        // answers at once unless a test starts the hold.
        hold.setSingleShot(true);
        if (!scene.root()) {
            ADD_FAILURE() << scene.errors().toStdString();
            return;
        }
        scene.root()->setProperty("session", QVariant::fromValue(rig.session.get()));
        scene.root()->setProperty("avatars", QVariant::fromValue(&avatars));
        scene.settle();
    }

    // Plays the file picker. The call is counted before the wait, so a test can see that the
    // picker was opened while it is still held. A set pickFailure wins over pickAnswer, and an
    // answer without a value is a cancelled pick.
    QCoro::Task<std::optional<QString>> pick()
    {
        ++picks;
        // Holds while the timer runs; the test lets it fire.
        co_await &hold;
        if (pickFailure) {
            std::rethrow_exception(pickFailure);
        }
        // A copy: returning the member itself would move it away.
        const std::optional<QString> answer = pickAnswer;
        co_return answer;
    }

    // Looks the model up by object name inside the scene, so tests read the instance the card
    // itself uses.
    ProfileCardModel &model() const
    {
        return *scene.root()->findChild<ProfileCardModel *>(QStringLiteral("profileModel"));
    }
    QQuickItem *item(const QString &name) const { return scene.item(name); }
    QString primaryTitle() const { return item(QStringLiteral("avatarPrimaryButton"))->property("title").toString(); }
    bool removeShown() const { return item(QStringLiteral("avatarRemoveButton"))->isVisible(); }
    // A hidden error reads as an empty string, so comparing with QString() checks that the user
    // sees no error, whatever text the item may still hold.
    QString errorText() const
    {
        QQuickItem *error = item(QStringLiteral("profileError"));
        return error->isVisible() ? error->property("text").toString() : QString();
    }
    QString monogram() const
    {
        return item(QStringLiteral("profileAvatar"))
            ->findChild<QObject *>(QStringLiteral("monogram"))
            ->property("text")
            .toString();
    }
    // Counts the PUT requests the service received, refused ones included, so it measures attempts
    // and not stored avatars.
    qsizetype uploads() const { return rig.service.requests("PUT").size(); }

    // Clicks the primary button and waits for the task to end.
    // Waits for the picker to have been asked, not only for the card to be
    // idle: on a busy machine the click may not have landed yet.
    void upload()
    {
        // Taken before the click, so the wait also works for a second or third upload within one
        // test.
        const int picksBefore = picks;
        scene.click(item(QStringLiteral("avatarPrimaryButton")));
        ASSERT_TRUE(spinUntil([this, picksBefore] { return picks > picksBefore && !model().isBusy(); }));
        scene.settle();
    }

    void shoot(const QString &name)
    {
        // As tall as the host would make it, rather than the window.
        scene.root()->setHeight(scene.root()->implicitHeight());
        scene.settle();
        // Lets the controls' short transitions end, for the picture only.
        spinUntil([] { return false; }, SettingsRig::kTransitionsEnd);
        scene.window().grabWindow().save(SettingsRig::screenPath(name));
    }

    // Comes first because the service's address and the session's token provider are needed while
    // avatars is being initialized.
    SettingsRig rig;
    QTimer hold;
    int picks = 0;
    std::optional<QString> pickAnswer = kPayload;
    std::exception_ptr pickFailure;
    AvatarService avatars {
        WorkspacesAPI(APIClient(rig.service.baseURL(), &rig.network), rig.session->accessTokenProvider()),
        rig.service.baseURL(), [this] { return pick(); }};
    // Declared last and so destroyed first, while the session and the avatar service its root
    // points at still exist.
    QmlScene scene {QStringLiteral("import Plendix.SettingsWindow\nProfileCard { session: null; avatars: null }"),
                    {560, 240},
                    {QStringLiteral("qrc:/qt/qml")}};
};

TEST_F(ProfileCard, SignedOutShowsOnlyTheHeading)
{
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // The card already has its session from the constructor; it is the missing user that hides the
    // avatar.
    EXPECT_FALSE(model().hasUser());
    EXPECT_FALSE(item(QStringLiteral("profileAvatar"))->isVisible());
    shoot(QStringLiteral("profile-signed-out"));
}

TEST_F(ProfileCard, UploadingStoresTheAvatarAndTheCardFollowsTheReReadUser)
{
    rig.signIn();
    scene.settle();

    EXPECT_EQ(monogram(), QStringLiteral("AN")) << "the first two characters of the name, not initials";
    EXPECT_EQ(primaryTitle(), QStringLiteral("Upload"));
    EXPECT_FALSE(removeShown());
    shoot(QStringLiteral("profile-no-avatar"));

    upload();

    ASSERT_EQ(uploads(), 1);
    // The stored address has to reach the session's user first, then the model, and from there the
    // button title and the remove button.
    EXPECT_EQ(rig.session->state().user()->avatarUrl, kPayload);
    EXPECT_EQ(model().avatarAddress(), QUrl(kPayload));
    EXPECT_EQ(primaryTitle(), QStringLiteral("Replace"));
    EXPECT_TRUE(removeShown());
    EXPECT_EQ(errorText(), QString());
    shoot(QStringLiteral("profile-with-avatar"));
}

TEST_F(ProfileCard, WhileATaskRunsThePrimaryButtonWorksAndRemoveIsDisabled)
{
    // An empty address still counts as an avatar, so the remove button is shown and its disabled
    // state can be checked. It is set before signing in, so the user is read with it.
    rig.auth.account(QStringLiteral("u-ann"))->avatarUrl = QString();
    rig.signIn();
    scene.settle();
    // Keeps the picker open, so the task stays busy for as long as the test needs.
    hold.start(std::chrono::hours(1));

    scene.click(item(QStringLiteral("avatarPrimaryButton")));
    scene.settle();

    EXPECT_TRUE(model().isBusy());
    EXPECT_TRUE(item(QStringLiteral("avatarPrimaryButton"))->property("isLoading").toBool());
    EXPECT_FALSE(item(QStringLiteral("avatarRemoveButton"))->isEnabled());
    // Both clicks must have no effect while the task runs; otherwise the counts below would show a
    // second pick or a DELETE.
    scene.click(item(QStringLiteral("avatarPrimaryButton")));
    scene.click(item(QStringLiteral("avatarRemoveButton")));
    shoot(QStringLiteral("profile-busy"));

    // Restarting the running timer replaces the hour with zero, and the waiting pick resumes.
    hold.start(0);
    ASSERT_TRUE(spinUntil([this] { return !model().isBusy(); }));
    EXPECT_EQ(picks, 1) << "one avatar task at a time";
    EXPECT_EQ(uploads(), 1);
    EXPECT_TRUE(rig.service.requests("DELETE").isEmpty());
}

TEST_F(ProfileCard, FailuresShowTheirTextUntilAnUploadSucceeds)
{
    rig.auth.account(QStringLiteral("u-ann"))->avatarUrl = QString();
    rig.signIn();
    scene.settle();
    EXPECT_EQ(primaryTitle(), QStringLiteral("Replace")) << "an empty address is still an avatar";
    EXPECT_TRUE(removeShown());
    EXPECT_EQ(model().avatarAddress(), QUrl());

    pickFailure = std::make_exception_ptr(PickFailure {PickFailure::Kind::notAnImage});
    upload();
    EXPECT_EQ(errorText(), QStringLiteral("That file is not a picture Plendix can use."));
    EXPECT_EQ(uploads(), 0) << "nothing is sent for a file that is no picture";

    // The failure has to be cleared, because pick checks it before it looks at the answer.
    pickFailure = nullptr;
    pickAnswer = std::nullopt;
    upload();
    EXPECT_EQ(errorText(), QStringLiteral("That file is not a picture Plendix can use."))
        << "cancelling keeps the earlier error";

    pickAnswer = kPayload;
    // The scripted refusal is used up by one PUT, so the upload after it succeeds. The service's
    // own message must not appear on the card, which shows its general text instead.
    rig.service.script("PUT", QStringLiteral("/me/avatar"),
                       FakeResponse {422, R"({"message":"Nope <b>"})", "application/json"});
    upload();
    EXPECT_EQ(errorText(), QStringLiteral("Could not upload your picture. Try again."));
    EXPECT_EQ(rig.session->state().user()->avatarUrl, QString()) << "the avatar stays as it was";
    shoot(QStringLiteral("profile-upload-failed"));

    upload();
    // Four picks but two PUTs: the file that is no picture and the cancelled pick ended before
    // anything was sent, while the refused and the accepted upload sent one each.
    EXPECT_EQ(picks, 4);
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(errorText(), QString());
    EXPECT_EQ(rig.session->state().user()->avatarUrl, kPayload);
}

// The settings window outlives a sign-out: Ben, signing in after Ann, does
// not see her failed upload.
TEST_F(ProfileCard, AnUploadErrorStaysWithTheAccountItWasMadeFor)
{
    // The rig creates only Ann, so the second account has to be added before it can sign in.
    rig.auth.addAccount({.id = QStringLiteral("u-ben"),
                         .email = QStringLiteral("ben@example.com"),
                         .password = SettingsRig::kPassword,
                         .name = QStringLiteral("Ben Ode")});
    rig.signIn();
    scene.settle();
    pickFailure = std::make_exception_ptr(PickFailure {PickFailure::Kind::notAnImage});
    upload();
    // Asserted, because without an error on show the empty text after the change of account would
    // prove nothing.
    ASSERT_EQ(errorText(), QStringLiteral("That file is not a picture Plendix can use."));

    // The scene and its model stay the same across both calls, so an error kept without regard to
    // the account would still be visible afterwards.
    await(rig.session->signOut());
    await(rig.session->signIn(QStringLiteral("ben@example.com"), SettingsRig::kPassword));
    ASSERT_TRUE(rig.session->isSignedIn());
    scene.settle();
    EXPECT_EQ(errorText(), QString());
    // The hint names only what this computer can read.
    EXPECT_EQ(item(QStringLiteral("avatarHint"))->property("text").toString(),
              AvatarPicker::typeNames() + QStringLiteral(". The picture is cropped to a square."));
    shoot(QStringLiteral("profile-next-account"));
}

TEST_F(ProfileCard, ARefusedRemovalIsSilentAndTheReReadUserKeepsTheAvatar)
{
    // Set before signing in, so the card has an avatar and the remove button can be clicked.
    rig.auth.account(QStringLiteral("u-ann"))->avatarUrl = kPayload;
    rig.signIn();
    scene.settle();

    // Refuses the first DELETE only; the second click below is answered normally and removes the
    // avatar.
    rig.service.script("DELETE", QStringLiteral("/me/avatar"),
                       FakeResponse {500, R"({"message":"Broken"})", "application/json"});
    scene.click(item(QStringLiteral("avatarRemoveButton")));
    ASSERT_TRUE(spinUntil([this] { return !model().isBusy(); }));
    scene.settle();
    EXPECT_EQ(errorText(), QString());
    EXPECT_TRUE(removeShown());
    // The last GET being the one for the user shows that the account is read again even after a
    // refused removal.
    EXPECT_EQ(rig.service.requests("GET").last().path(), QStringLiteral("/me")) << "the user is read again";

    scene.click(item(QStringLiteral("avatarRemoveButton")));
    ASSERT_TRUE(spinUntil([this] { return !model().isBusy(); }));
    scene.settle();
    EXPECT_FALSE(removeShown());
    EXPECT_EQ(primaryTitle(), QStringLiteral("Upload"));
}

} // namespace

namespace {

// A photo taken on the own bubble in a call goes the same way as a chosen
// picture: it is stored, and the account read again shows it on the card.
TEST_F(ProfileCard, ABubblePhotoBecomesTheAvatarOrFailsLeavingItAsItWas)
{
    // No value means no avatar at all, unlike the empty string used in other tests, which counts
    // as one.
    rig.auth.account(QStringLiteral("u-ann"))->avatarUrl = std::nullopt;
    rig.signIn();
    scene.settle();

    rig.service.script("PUT", QStringLiteral("/me/avatar"),
                       FakeResponse {500, R"({"message":"down"})", "application/json"});
    // The caller learns of a failed store through an exception, and the session's user is left
    // unchanged.
    EXPECT_THROW(await(avatars.storePhoto(kPayload, rig.session.get())), std::exception);
    EXPECT_EQ(rig.session->state().user()->avatarUrl, std::nullopt);

    // The scripted 500 is used up, so the same call now succeeds and returns the stored address.
    const std::optional<QString> key = await(avatars.storePhoto(kPayload, rig.session.get()));
    EXPECT_EQ(key, kPayload);
    EXPECT_EQ(rig.session->state().user()->avatarUrl, kPayload);
    EXPECT_EQ(model().avatarAddress(), QUrl(kPayload));
    EXPECT_EQ(picks, 0) << "the photo needs no picker";
}

} // namespace
