/*
 * Runs the preferences store against a fake HTTP service and checks what it shows, what it sends
 * and which message it leaves after loads and saves succeed, fail or overlap. A test sets the
 * service's stored preferences or scripts its next answers, starts loads and updates as coroutine
 * tasks, and awaits them to let the requests run. What is checked between starting a task and
 * awaiting it is what the user sees at once; what is checked afterwards is what the service's
 * answer left behind. Scripted answers are used up in order, after which the fake routes answer
 * from the stored preferences.
 */
#include "workspace/PreferencesStore.h"

#include "fakeservice/FakePreferencesRoutes.h"
#include "fakeservice/FakeService.h"
#include "service/APIError.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A store against its own fake service, with a token provider that counts
// its calls and fails when told to.
struct Rig
{
    // The service has to be started before the store is built, because the client takes its base
    // URL. EXPECT is used since gtest's ASSERT macros return from the function and do not compile
    // in a constructor. The token lambda captures this, so a Rig must stay where it was built.
    Rig()
    {
        EXPECT_TRUE(service.start());
        store = std::make_unique<PreferencesStore>(APIClient(service.baseURL(), &session), [this] { return token(); });
    }

    // A throw inside a coroutine does not leave the call: it is kept in the task and thrown again
    // where the store awaits the token. That is how a test makes a request fail before it reaches
    // the service.
    QCoro::Task<QString> token()
    {
        ++tokensAsked;
        if (tokenError) {
            std::rethrow_exception(tokenError);
        }
        co_return QStringLiteral("tok");
    }

    FakePreferencesRoutes &stored() { return FakePreferencesRoutes::of(service); }

    // Parsed bodies, so that tests compare members and not the formatting or order of the JSON
    // text.
    QList<QJsonObject> patchBodies() const
    {
        QList<QJsonObject> bodies;
        for (const FakeRequest &request : service.requests("PATCH")) {
            bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    // For tests that need a loaded store to start from. The ASSERT returns from this helper alone,
    // so the calling test is marked as failed but still runs on.
    void loadOrFail()
    {
        await(store->load());
        ASSERT_TRUE(store->isLoaded()) << store->lastError().toStdString();
    }

    // The store's client uses the service's address and a pointer to the session, so both are
    // declared before the store: members are destroyed in reverse order and the store goes first.
    FakeService service;
    QNetworkAccessManager session;
    int tokensAsked = 0;
    // Null means that tokens are handed out. A test may set it after loading, so that the load
    // succeeds and the following save fails.
    std::exception_ptr tokenError;
    std::unique_ptr<PreferencesStore> store;
};

// Sets a fixed value whatever the current one is, unlike flipSlackStatus, whose result depends on
// the value it is applied to.
PreferencesStore::Mutation slackStatus(bool enabled)
{
    return [enabled](Preferences &preferences) { preferences.slackStatusEnabled = enabled; };
}

PreferencesStore::Mutation productUpdateEmails(bool enabled)
{
    return [enabled](Preferences &preferences) { preferences.productUpdateEmails = enabled; };
}

// What the menu's Slack status entry does: the opposite of what it shows.
void flipSlackStatus(Preferences &preferences)
{
    preferences.slackStatusEnabled = !preferences.slackStatusEnabled;
}

// Holds the answer back long enough for a test to start another load or update while this request
// is still open.
FakeResponse delayed(FakeResponse response)
{
    response.delay = 200ms;
    return response;
}

// The defaults with one member chosen. The default is true, so passing false gives a value that
// differs from a fresh store in exactly this member.
Preferences withSlackStatus(bool enabled)
{
    Preferences preferences;
    preferences.slackStatusEnabled = enabled;
    return preferences;
}

TEST(PreferencesStore, StartsWithTheDefaultsAndSendsNothing)
{
    Rig rig;
    EXPECT_EQ(rig.store->preferences(), Preferences());
    EXPECT_FALSE(rig.store->isLoaded());
    EXPECT_TRUE(rig.store->lastError().isEmpty());
    EXPECT_TRUE(rig.service.requests().isEmpty());
}

TEST(PreferencesStore, LoadAdoptsTheServicesPreferences)
{
    Rig rig;
    rig.stored().setStored(QJsonObject {{QStringLiteral("language"), QStringLiteral("de")},
                                        {QStringLiteral("slackStatusEnabled"), false}});
    // Watches the change of the loaded state, not each load: the first load turns it on, and the
    // second one below finds it on already and must not signal again.
    QSignalSpy loadedSpy(rig.store.get(), &PreferencesStore::isLoadedChanged);
    await(rig.store->load());

    // Both stored members differ from their defaults, and the rest were not stored, so they must
    // come out as the defaults.
    Preferences expected = withSlackStatus(false);
    expected.language = AppLanguage::de;
    EXPECT_EQ(rig.store->preferences(), expected);
    EXPECT_TRUE(rig.store->isLoaded());
    EXPECT_EQ(loadedSpy.count(), 1);
    ASSERT_EQ(rig.service.requests("GET").size(), 1);
    EXPECT_EQ(rig.service.requests("GET").first().header("Authorization"), "Bearer tok");

    // A repeated load succeeds but changes nothing about being loaded, so the count stays at 1.
    await(rig.store->load());
    EXPECT_EQ(loadedSpy.count(), 1);
}

// A failure on the way to the service, and the message the store shows for it.
struct FailureCase
{
    const char *name;
    // Empty when the service is not scripted. It would then answer normally, so the failure has to
    // come from tokenError.
    std::optional<FakeResponse> answer;
    std::exception_ptr tokenError;
    QString message;
};

TEST(PreferencesStore, FailedLoadsChangeNothingButTheMessage)
{
    // An APIError shows its own message, whether it comes from the service or from the token
    // provider. A failed status without a message is named by its number, as in 503, and the
    // failures that are not service errors, such as an unknown language or a body that is not an
    // object, share one general text.
    const FailureCase cases[] = {
        {"service message",
         FakeResponse::json(500, R"({"message":"Database down"})"),
         {},
         QStringLiteral("Database down")},
        {"bare status", FakeResponse::json(503, {}), {}, QStringLiteral("Request failed with status 503")},
        {"unknown language",
         FakeResponse::json(200, R"({"language":"pt"})"),
         {},
         QStringLiteral("Could not load your preferences.")},
        {"not an object", FakeResponse::json(200, "[]"), {}, QStringLiteral("Could not load your preferences.")},
        {"token refused", std::nullopt, std::make_exception_ptr(std::runtime_error("refused")),
         QStringLiteral("Could not load your preferences.")},
        {"token as service error", std::nullopt, std::make_exception_ptr(APIError(401, QStringLiteral("Expired"))),
         QStringLiteral("Expired")},
    };
    for (const FailureCase &c : cases) {
        Rig rig;
        // The stored value is the opposite of the default, so a store that adopted anything in
        // spite of the failure would differ from Preferences() below.
        rig.stored().setStored(QJsonObject {{QStringLiteral("slackStatusEnabled"), false}});
        if (c.answer) {
            rig.service.script("GET", QStringLiteral("/me/preferences"), *c.answer);
        }
        rig.tokenError = c.tokenError;
        await(rig.store->load());
        EXPECT_EQ(rig.store->lastError(), c.message) << c.name;
        EXPECT_FALSE(rig.store->isLoaded()) << c.name;
        EXPECT_EQ(rig.store->preferences(), Preferences()) << c.name;
    }
}

TEST(PreferencesStore, AFailedReloadKeepsTheLoadedValueAndTheNextLoadClearsTheMessage)
{
    Rig rig;
    rig.stored().setStored(QJsonObject {{QStringLiteral("slackStatusEnabled"), false}});
    rig.loadOrFail();
    // Scripted for one request, so the load at the end of this test gets the stored preferences
    // again and succeeds.
    rig.service.script("GET", QStringLiteral("/me/preferences"), FakeResponse::json(500, {}));
    await(rig.store->load());
    EXPECT_EQ(rig.store->lastError(), QStringLiteral("Request failed with status 500"));
    // A failed reload does not undo the earlier load: the store stays loaded with the value it
    // had, and only the message changes.
    EXPECT_TRUE(rig.store->isLoaded());
    EXPECT_EQ(rig.store->preferences(), withSlackStatus(false));

    await(rig.store->load());
    EXPECT_TRUE(rig.store->lastError().isEmpty());
}

TEST(PreferencesStore, AnUpdateShowsAtOnceAndAdoptsTheAnswer)
{
    Rig rig;
    rig.stored().setStored(QJsonObject {{QStringLiteral("language"), QStringLiteral("de")}});
    rig.loadOrFail();

    // Following the system language again is never stored on the service, so
    // its answer brings the stored language back.
    auto saving = rig.store->update([](Preferences &preferences) {
        preferences.language.reset();
        preferences.slackStatusEnabled = false;
    });
    // Checked before the save is awaited, so the new values are there as soon as update returns,
    // without waiting for the service.
    EXPECT_FALSE(rig.store->preferences().language.has_value());
    EXPECT_FALSE(rig.store->preferences().slackStatusEnabled);
    await(std::move(saving));

    ASSERT_EQ(rig.service.requests("PATCH").size(), 1);
    const FakeRequest patch = rig.service.requests("PATCH").first();
    EXPECT_EQ(patch.header("Content-Type"), "application/json");
    EXPECT_EQ(patch.header("Accept"), "application/json");
    EXPECT_EQ(patch.header("Authorization"), "Bearer tok");
    // The language was reset, so the body has no language member at all and equals the defaults
    // with the Slack status off. The service therefore keeps its stored "de" and sends it back.
    EXPECT_EQ(QJsonDocument::fromJson(patch.body).object(), withSlackStatus(false).toJson());

    Preferences expected = withSlackStatus(false);
    expected.language = AppLanguage::de;
    EXPECT_EQ(rig.store->preferences(), expected);
    EXPECT_TRUE(rig.store->lastError().isEmpty());
}

TEST(PreferencesStore, AMutationThatChangesNothingSendsNothingAndKeepsTheMessage)
{
    Rig rig;
    rig.loadOrFail();
    // One failing save leaves a message behind, which the updates without effect below must not
    // clear.
    rig.service.script("PATCH", QStringLiteral("/me/preferences"), FakeResponse::json(500, {}));
    await(rig.store->update(slackStatus(false)));
    ASSERT_EQ(rig.store->lastError(), QStringLiteral("Request failed with status 500"));

    QSignalSpy changes(rig.store.get(), &PreferencesStore::preferencesChanged);
    // productUpdateEmails is true already, so this mutation leaves the preferences equal: no
    // second PATCH, no change signal, and the old message stays.
    await(rig.store->update(productUpdateEmails(true)));
    EXPECT_EQ(rig.service.requests("PATCH").size(), 1);
    EXPECT_EQ(rig.store->lastError(), QStringLiteral("Request failed with status 500"));
    EXPECT_EQ(changes.count(), 0);

    // Nor is the change counted: a load that started before it still applies.
    rig.stored().setStored(QJsonObject {{QStringLiteral("productUpdateEmails"), false}});
    // The service's value was changed to false behind the store's back, and the load is under way
    // when the empty update comes. If that update counted as a change, the load's answer would be
    // dropped and the store would still show true.
    auto loading = rig.store->load();
    await(rig.store->update(productUpdateEmails(true)));
    await(std::move(loading));
    EXPECT_FALSE(rig.store->preferences().productUpdateEmails);
}

TEST(PreferencesStore, FailedSavesRevertWithTheirMessages)
{
    const FailureCase cases[] = {
        {"service message", FakeResponse::json(422, R"({"message":"Not allowed"})"), {}, QStringLiteral("Not allowed")},
        {"bare status", FakeResponse::json(500, {}), {}, QStringLiteral("Request failed with status 500")},
        {"empty 2xx answer", FakeResponse::json(200, {}), {}, QStringLiteral("Could not save that.")},
        {"unreadable 2xx answer",
         FakeResponse::json(200, R"({"cameraEffects":{"filter":"sepia"}})"),
         {},
         QStringLiteral("Could not save that.")},
        {"connection dropped", FakeResponse::dropped(), {}, QStringLiteral("Could not save that.")},
        {"token refused", std::nullopt, std::make_exception_ptr(std::runtime_error("refused")),
         QStringLiteral("Could not save that.")},
        {"token as service error", std::nullopt, std::make_exception_ptr(APIError(401, QStringLiteral("Expired"))),
         QStringLiteral("Expired")},
    };
    for (const FailureCase &c : cases) {
        Rig rig;
        // Stored as false, against a default of true, so going back to the loaded preferences can
        // be told apart from going back to the defaults.
        rig.stored().setStored(QJsonObject {{QStringLiteral("productUpdateEmails"), false}});
        rig.loadOrFail();
        const Preferences loaded = rig.store->preferences();
        if (c.answer) {
            // Faults below HTTP are retried by the network stack, so they stay.
            rig.service.script("PATCH", QStringLiteral("/me/preferences"), *c.answer, FakeService::kEveryTime);
        }
        // Set after the load, which needs a working token, so that the save alone is refused one.
        rig.tokenError = c.tokenError;

        await(rig.store->update(slackStatus(false)));
        // The change is taken back in full, and the store still counts as loaded: a failed save
        // says nothing against the values loaded before it.
        EXPECT_EQ(rig.store->preferences(), loaded) << c.name;
        EXPECT_EQ(rig.store->lastError(), c.message) << c.name;
        EXPECT_TRUE(rig.store->isLoaded()) << c.name;
    }
}

TEST(PreferencesStore, AChangeClearsTheLastMessageAtOnce)
{
    Rig rig;
    rig.loadOrFail();
    // Both saves of this test fail. The first leaves a message, and the second shows that the
    // message is cleared when the change is made and set again once its own answer arrives.
    rig.service.script("PATCH", QStringLiteral("/me/preferences"), FakeResponse::json(500, {}), 2);
    await(rig.store->update(slackStatus(false)));
    ASSERT_FALSE(rig.store->lastError().isEmpty());

    auto saving = rig.store->update(productUpdateEmails(false));
    // Read before the save is awaited, so it is the change itself that cleared the message, not an
    // answer.
    EXPECT_TRUE(rig.store->lastError().isEmpty());
    await(std::move(saving));
    EXPECT_EQ(rig.store->lastError(), QStringLiteral("Request failed with status 500"));
}

TEST(PreferencesStore, AFailedSaveStillMakesAnOlderLoadDropItsAnswer)
{
    Rig rig;
    rig.loadOrFail();
    rig.stored().setStored(QJsonObject {{QStringLiteral("productUpdateEmails"), false}});
    // Scripted explicitly so that the load's answer arrives after the save has failed and been
    // taken back. It carries false for the update emails, which would show if the store adopted
    // it.
    rig.service.script("GET", QStringLiteral("/me/preferences"),
                       delayed(FakeResponse::json(200, R"({"productUpdateEmails":false})")));
    rig.service.script("PATCH", QStringLiteral("/me/preferences"), FakeResponse::json(500, {}));

    // The order matters: the load has to start before the change. Its answer was asked for before
    // the user acted, so it is dropped even though the save failed, and the store ends with the
    // earlier values and the save's message.
    auto loading = rig.store->load();
    await(rig.store->update(slackStatus(false)));
    await(std::move(loading));
    EXPECT_EQ(rig.store->preferences(), Preferences());
    EXPECT_EQ(rig.store->lastError(), QStringLiteral("Request failed with status 500"));
}

// A save carries every preference, so one sent before the user's own were
// loaded would overwrite them with the defaults.
TEST(PreferencesStore, ChangesBeforeTheFirstLoadAreSavedOverTheLoadedValues)
{
    // The change comes either before any load was started or while the first one is still waiting
    // for its answer. Both must end the same way.
    for (const bool whileLoading : {false, true}) {
        Rig rig;
        const QJsonObject saved {
            {QStringLiteral("language"), QStringLiteral("de")},
            {QStringLiteral("productUpdateEmails"), false},
            {QStringLiteral("cameraEffects"), QJsonObject {{QStringLiteral("filter"), QStringLiteral("aurora")}}}};
        rig.stored().setStored(saved);
        // The delay keeps the load open while the update is made. The answer repeats the stored
        // values, because a scripted answer replaces the route's own.
        if (whileLoading) {
            rig.service.script("GET", QStringLiteral("/me/preferences"),
                               delayed(FakeResponse::json(200, QJsonDocument(saved).toJson())));
        }

        // Optional because a task exists in one of the two cases, and because it has to be moved
        // out to be awaited.
        std::optional<QCoro::Task<>> loading;
        if (whileLoading) {
            loading.emplace(rig.store->load());
        }
        // The task ends although nothing was sent: the change is shown and held until the
        // service's values are known.
        await(rig.store->update(slackStatus(false)));
        EXPECT_FALSE(rig.store->preferences().slackStatusEnabled) << whileLoading;
        EXPECT_TRUE(rig.service.requests("PATCH").isEmpty()) << whileLoading;
        // The load sends the held change itself, and its task ends after that save, so the PATCH
        // can be checked right below without more waiting.
        await(loading ? std::move(*loading) : rig.store->load());

        Preferences expected = withSlackStatus(false);
        expected.language = AppLanguage::de;
        expected.productUpdateEmails = false;
        expected.cameraEffects.filter = CameraFilter::aurora;
        EXPECT_TRUE(rig.store->isLoaded()) << whileLoading;
        EXPECT_EQ(rig.store->preferences(), expected) << whileLoading;
        // Exactly one body, carrying the loaded language, emails and filter together with the
        // user's change. With the defaults in their place, the save would have wiped them.
        EXPECT_EQ(rig.patchBodies(), QList<QJsonObject>({expected.toJson()})) << whileLoading;
        EXPECT_EQ(Preferences::fromJson(JsonReader(rig.stored().stored())), expected) << whileLoading;
    }
}

// Saves go out one at a time, each with its own change over what the service
// confirmed last, so a failed save takes back its own change and no other.
TEST(PreferencesStore, AFailedEarlierSaveDoesNotUndoALaterAcceptedOne)
{
    Rig rig;
    rig.loadOrFail();
    rig.service.script("PATCH", QStringLiteral("/me/preferences"),
                       delayed(FakeResponse::json(500, R"({"message":"Try again"})")));

    // Both updates are made before any answer can arrive, so the second has to wait for the first.
    // The first is rejected after a delay.
    auto first = rig.store->update(slackStatus(false));
    auto second = rig.store->update(productUpdateEmails(false));
    EXPECT_FALSE(rig.store->preferences().slackStatusEnabled);
    EXPECT_FALSE(rig.store->preferences().productUpdateEmails);
    // Starting the tasks has not yet let any request reach the service, while both changes are
    // already shown.
    EXPECT_EQ(rig.service.requests("PATCH").size(), 0);
    // Awaited in reverse on purpose: the order in which callers wait must not affect the order in
    // which saves are sent.
    await(std::move(second));
    await(std::move(first));

    Preferences onlySecond;
    onlySecond.productUpdateEmails = false;
    // The second body has the Slack status back at true. It was built after the first save failed,
    // from the confirmed values plus its own change, and so does not carry the rejected one along.
    EXPECT_EQ(rig.patchBodies(), QList<QJsonObject>({withSlackStatus(false).toJson(), onlySecond.toJson()}));
    EXPECT_EQ(rig.store->preferences(), onlySecond);
    EXPECT_EQ(Preferences::fromJson(JsonReader(rig.stored().stored())), onlySecond);
    // The accepted second save does not clear the first one's message, so the user still learns
    // that a change was lost.
    EXPECT_EQ(rig.store->lastError(), QStringLiteral("Try again"));
}

TEST(PreferencesStore, AFailedLaterSaveKeepsTheEarlierAcceptedOne)
{
    Rig rig;
    rig.loadOrFail();
    // Scripts answer in turn: the first save is accepted, the second is not.
    rig.service.script("PATCH", QStringLiteral("/me/preferences"),
                       delayed(FakeResponse::json(200, QJsonDocument(withSlackStatus(false).toJson()).toJson())));
    rig.service.script("PATCH", QStringLiteral("/me/preferences"),
                       FakeResponse::json(500, R"({"message":"Try again"})"));

    auto first = rig.store->update(slackStatus(false));
    auto second = rig.store->update(productUpdateEmails(false));
    await(std::move(first));
    await(std::move(second));

    Preferences both = withSlackStatus(false);
    both.productUpdateEmails = false;
    // The second body carries both changes, since the first was confirmed by then. When the second
    // fails, the store falls back to that confirmed value and not to the one loaded at the start.
    EXPECT_EQ(rig.patchBodies(), QList<QJsonObject>({withSlackStatus(false).toJson(), both.toJson()}));
    EXPECT_EQ(rig.store->preferences(), withSlackStatus(false));
    EXPECT_EQ(rig.store->lastError(), QStringLiteral("Try again"));
}

// A flip is recorded as the value it showed, so replaying it over a newer
// confirmed value cannot turn it into its opposite.
TEST(PreferencesStore, FlipsAfterAFailedSaveEndAsTheUserLastSawThem)
{
    Rig rig;
    rig.loadOrFail();
    rig.service.script("PATCH", QStringLiteral("/me/preferences"), delayed(FakeResponse::json(500, {})));

    // The default is true, so the first flip shows false and the second true again. Each is kept
    // as the value it showed: false, then true.
    auto first = rig.store->update(flipSlackStatus);
    auto second = rig.store->update(flipSlackStatus);
    ASSERT_TRUE(rig.store->preferences().slackStatusEnabled);
    await(std::move(second));
    await(std::move(first));

    EXPECT_TRUE(rig.store->preferences().slackStatusEnabled);
    EXPECT_TRUE(Preferences::fromJson(JsonReader(rig.stored().stored())).slackStatusEnabled);
    // One body only. After the first save failed, the confirmed value is still true, and so is the
    // value kept for the second flip, so there is nothing left to send. Flipping again at that
    // point would have sent false.
    EXPECT_EQ(rig.patchBodies(), QList<QJsonObject>({withSlackStatus(false).toJson()}));
}

TEST(PreferencesStore, AFlipBeforeTheFirstLoadKeepsTheValueItShowed)
{
    Rig rig;
    rig.stored().setStored(QJsonObject {{QStringLiteral("slackStatusEnabled"), false}});
    // The store shows the default true at this point, so the flip shows false, although the
    // service holds false as well.
    await(rig.store->update(flipSlackStatus));
    ASSERT_FALSE(rig.store->preferences().slackStatusEnabled);
    await(rig.store->load());

    EXPECT_FALSE(rig.store->preferences().slackStatusEnabled);
    EXPECT_FALSE(Preferences::fromJson(JsonReader(rig.stored().stored())).slackStatusEnabled);
    // The held value, false, equals the loaded one, so no save is needed. Running the flip again
    // over the loaded false would have turned it into true and saved the opposite of what the user
    // saw.
    EXPECT_TRUE(rig.service.requests("PATCH").isEmpty());
}

// Without the service's values a held change cannot be saved: it is taken
// back and said so, unless another load is still on its way with them.
TEST(PreferencesStore, AHeldChangeIsTakenBackWhenTheFirstLoadFails)
{
    // The change is held while one load fails. In the second round another load is already open,
    // and the change has to survive the failure and wait for that one.
    for (const bool anotherLoadFollows : {false, true}) {
        Rig rig;
        rig.service.script("GET", QStringLiteral("/me/preferences"), FakeResponse::json(503, {}));
        // Answers after the failure, whichever request arrives first.
        rig.service.script("GET", QStringLiteral("/me/preferences"), delayed(FakeResponse::json(200, "{}")));
        std::optional<QCoro::Task<>> failing;
        std::optional<QCoro::Task<>> following;
        // Both loads are started before the update, so the change is held while they are open.
        failing.emplace(rig.store->load());
        if (anotherLoadFollows) {
            following.emplace(rig.store->load());
        }
        await(rig.store->update(slackStatus(false)));
        await(std::move(*failing));
        if (following) {
            await(std::move(*following));
        }

        // With no other load, the store stays unloaded, the Slack status goes back to true, the
        // save's message is shown and nothing is sent. With one, its answer of defaults loads the
        // store, the held false is saved in one PATCH, and no message remains.
        EXPECT_EQ(rig.store->isLoaded(), anotherLoadFollows);
        EXPECT_EQ(rig.store->preferences().slackStatusEnabled, !anotherLoadFollows) << anotherLoadFollows;
        EXPECT_EQ(rig.store->lastError(), anotherLoadFollows ? QString() : QStringLiteral("Could not save that."));
        EXPECT_EQ(rig.service.requests("PATCH").size(), anotherLoadFollows ? 1 : 0);
    }
}

TEST(PreferencesStore, ASaveThatOutlivesItsStoreTouchesNothing)
{
    Rig rig;
    rig.loadOrFail();
    rig.service.script("PATCH", QStringLiteral("/me/preferences"), delayed(FakeResponse::json(200, "{}")));
    auto saving = rig.store->update(slackStatus(false));
    // Destroys the store while its save is unfinished. The rig itself lives on, so the token
    // provider and the service can still be used by the running task.
    rig.store.reset();
    // The task must still finish, so a caller waiting for it is not left hanging, and it must not
    // reach into the destroyed store when the answer arrives. The request itself still went out
    // once.
    await(std::move(saving));
    EXPECT_EQ(rig.service.requests("PATCH").size(), 1);
}

} // namespace
