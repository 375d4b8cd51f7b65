/*
 * Pins how user preferences are read from and written to JSON, and the fixed texts, order and
 * colors of the enumerations they use. Reading is lenient about what is absent and strict about
 * what is wrong: missing or null members take their defaults and unknown keys are ignored, while a
 * wrong type fails the whole value with a path to the member at fault. Writing is checked both as
 * a round trip and against literal texts, because a round trip alone would accept a spelling that
 * is wrong in both directions. The tests are independent of each other and need no service.
 */
#include "workspace/Preferences.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Goes through the overload that takes raw bytes, so text that is not valid JSON is covered too. A
// DecodingError passes through to the caller.
Preferences decode(const char *json)
{
    return Preferences::fromJson(QByteArray(json));
}

// Parses the body that would be sent, so tests look at its members and not at its formatting.
QJsonObject bodyOf(const Preferences &preferences)
{
    return QJsonDocument::fromJson(preferences.updateBody()).object();
}

TEST(Preferences, AnEmptyObjectDecodesToTheDefaults)
{
    const Preferences preferences = decode("{}");
    EXPECT_FALSE(preferences.language.has_value());
    EXPECT_TRUE(preferences.productUpdateEmails);
    EXPECT_TRUE(preferences.slackStatusEnabled);

    const SmartRoomAudioPreferences &audio = preferences.smartRoomAudio;
    EXPECT_TRUE(audio.enabled);
    EXPECT_TRUE(audio.ultrasonicEnabled);
    EXPECT_TRUE(audio.fingerprintEnabled);
    // The defaults are written out as literals here, so a changed default in the type shows up.
    // Comparing with a default-constructed object alone would follow the change silently.
    EXPECT_EQ(audio.vadThresholdOpen, 0.6);
    EXPECT_EQ(audio.vadThresholdClose, 0.35);
    EXPECT_EQ(audio.arbitrationWindowMs, 120);
    EXPECT_EQ(audio.tokenBroadcastIntervalMs, 8000);
    EXPECT_EQ(audio.fingerprintIntervalMs, 2500);
    EXPECT_EQ(audio.fingerprintCorrelationThreshold, 0.75);
    EXPECT_EQ(audio.outputDeviceMode, OutputDeviceMode::automatic);
    EXPECT_FALSE(audio.forceRoomMode);

    const CameraEffectsPreferences &camera = preferences.cameraEffects;
    EXPECT_EQ(camera.background, BackgroundEffect());
    EXPECT_EQ(camera.background.kind(), BackgroundEffect::Kind::none);
    EXPECT_FALSE(camera.customBackgroundImage.has_value());
    EXPECT_EQ(camera.filter, CameraFilter::natural);
    EXPECT_FALSE(camera.autoFaceFraming);

    // Ties the literals above to the other tests, which use Preferences() to mean the defaults.
    EXPECT_EQ(preferences, Preferences());
}

TEST(Preferences, MissingAndNullMembersKeepTheirDefaultsOneByOne)
{
    // One member given inside a nested object: its siblings there, and the objects left out
    // entirely, keep their defaults.
    const Preferences partial = decode(R"({"smartRoomAudio":{"enabled":false}})");
    SmartRoomAudioPreferences expected;
    expected.enabled = false;
    EXPECT_EQ(partial.smartRoomAudio, expected);
    EXPECT_EQ(partial.cameraEffects, CameraEffectsPreferences());

    // Null counts as missing at each level tried here: for a plain member, for a whole nested
    // object and for a member inside one.
    const Preferences nulls = decode(R"({"language":null,"productUpdateEmails":null,"cameraEffects":null,
                                         "smartRoomAudio":{"vadThresholdOpen":null,"outputDeviceMode":null}})");
    EXPECT_EQ(nulls, Preferences());

    // Keys this version does not know are skipped, at the top and inside a nested object, so a
    // service that adds members does not break loading.
    const Preferences unknownKeys = decode(R"({"theme":"dark","cameraEffects":{"sparkle":true}})");
    EXPECT_EQ(unknownKeys, Preferences());
}

TEST(Preferences, EveryMemberRoundTripsThroughJson)
{
    Preferences preferences;
    preferences.language = AppLanguage::de;
    preferences.productUpdateEmails = false;
    preferences.slackStatusEnabled = false;
    // Filled by position, so the values follow the order in which the members are declared. Each
    // one differs from its default, for example 90 against 120 and 0.5 against 0.6: a member
    // forgotten in writing or reading would come back as its default and break the comparison.
    preferences.smartRoomAudio
        = {false, false, false, 0.5, 0.25, 90, 6000, 2000, 0.8, OutputDeviceMode::forceHeadset, true};
    preferences.cameraEffects
        = {BackgroundEffect::image(QStringLiteral("custom")), QStringLiteral("custom"), CameraFilter::loFiChill, true};

    EXPECT_EQ(Preferences::fromJson(JsonReader(preferences.toJson())), preferences);
    // The exact text sent for an enumeration value, which differs from the enumerator's name
    // forceHeadset.
    EXPECT_EQ(preferences.toJson()
                  .value(QStringLiteral("smartRoomAudio"))
                  .toObject()
                  .value(QStringLiteral("outputDeviceMode")),
              QStringLiteral("force-headset"));
    EXPECT_EQ(preferences.toJson().value(QStringLiteral("cameraEffects")).toObject().value(QStringLiteral("filter")),
              QStringLiteral("loFiChill"));
}

TEST(Preferences, SmartRoomAudioIntervalsOutOfRangeReadAsTheirDefaults)
{
    struct Case
    {
        const char *member;
        // A pointer to the member, so one loop can check each interval under its JSON name.
        qint64 SmartRoomAudioPreferences::*field;
        // The largest value still accepted. The arbitration window has a limit of its own, and the
        // other two intervals share one.
        qint64 longest;
    };
    const Case cases[] = {
        {"arbitrationWindowMs", &SmartRoomAudioPreferences::arbitrationWindowMs,
         SmartRoomAudioPreferences::kLongestArbitrationWindowMs},
        {"tokenBroadcastIntervalMs", &SmartRoomAudioPreferences::tokenBroadcastIntervalMs,
         SmartRoomAudioPreferences::kLongestIntervalMs},
        {"fingerprintIntervalMs", &SmartRoomAudioPreferences::fingerprintIntervalMs,
         SmartRoomAudioPreferences::kLongestIntervalMs},
    };
    const SmartRoomAudioPreferences defaults;
    for (const Case &c : cases) {
        // Builds a document with the one interval and a second member set to false. The first arg
        // call replaces %1 with the name and the second replaces %2 with the number.
        const auto read = [&c](qint64 value) {
            const QString json = QStringLiteral(R"({"smartRoomAudio":{"%1":%2,"enabled":false}})")
                                     .arg(QString::fromLatin1(c.member))
                                     .arg(value);
            return Preferences::fromJson(json.toUtf8()).smartRoomAudio;
        };
        // Zero, negatives, one above the limit and a huge number. The last, 4503599627370496, is
        // still exact as a double, which is how JSON numbers are commonly held, so it tests the
        // range and not rounding.
        for (const qint64 outOfRange : {qint64(0), qint64(-1), qint64(-8000), c.longest + 1, qint64(1) << 52}) {
            const SmartRoomAudioPreferences audio = read(outOfRange);
            // An interval out of range is replaced by its default instead of failing the value,
            // unlike a wrong type. The false read for enabled shows that the rest of the object
            // was kept.
            EXPECT_EQ(audio.*c.field, defaults.*c.field) << c.member << " " << outOfRange;
            EXPECT_FALSE(audio.enabled) << "the rest still loads";
        }
        // Both ends belong to the range, so 1 and the limit itself are read as given.
        for (const qint64 inRange : {qint64(1), c.longest}) {
            EXPECT_EQ(read(inRange).*c.field, inRange) << c.member << " " << inRange;
        }
    }
}

TEST(Preferences, WrongTypesAndUnknownEnumerationTextsFailTheWholeValue)
{
    struct Case
    {
        const char *json;
        // The member names from the root down to the fault, joined by dots. Empty when the
        // document as a whole cannot be read.
        const char *codingPath;
    };
    // Language codes are matched by case, so "DE" fails where "de" would do. Numbers and booleans
    // are not converted: 1 is no boolean, "0.6" no number and 120.5 no whole number. A background
    // needs a kind that is text, even where null would elsewhere mean the default, and an image
    // also needs its source.
    const Case cases[] = {
        {R"({"language":"pt"})", "language"},
        {R"({"language":"DE"})", "language"},
        {R"({"language":5})", "language"},
        {R"({"productUpdateEmails":"yes"})", "productUpdateEmails"},
        {R"({"slackStatusEnabled":1})", "slackStatusEnabled"},
        {R"({"smartRoomAudio":[]})", "smartRoomAudio"},
        {R"({"smartRoomAudio":{"outputDeviceMode":"speakers"}})", "smartRoomAudio.outputDeviceMode"},
        {R"({"smartRoomAudio":{"vadThresholdOpen":"0.6"}})", "smartRoomAudio.vadThresholdOpen"},
        {R"({"smartRoomAudio":{"arbitrationWindowMs":120.5}})", "smartRoomAudio.arbitrationWindowMs"},
        {R"({"cameraEffects":{"filter":"sepia"}})", "cameraEffects.filter"},
        {R"({"cameraEffects":{"customBackgroundImage":7}})", "cameraEffects.customBackgroundImage"},
        {R"({"cameraEffects":{"background":"blur"}})", "cameraEffects.background"},
        {R"({"cameraEffects":{"background":{"kind":"image"}}})", "cameraEffects.background.source"},
        {R"({"cameraEffects":{"background":{"source":"office"}}})", "cameraEffects.background.kind"},
        {R"({"cameraEffects":{"background":{"kind":null}}})", "cameraEffects.background.kind"},
        {R"({"cameraEffects":{"background":{"kind":3}}})", "cameraEffects.background.kind"},
        {"[]", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        // Caught by hand because the path inside the error is checked as well. If decoding
        // succeeds, the failure is added explicitly, as the test would otherwise pass without
        // having compared anything.
        try {
            decode(c.json);
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.codingPath(), QString::fromUtf8(c.codingPath)) << c.json;
        }
    }
}

TEST(Preferences, BackgroundKinds)
{
    struct Case
    {
        const char *json;
        BackgroundEffect expected;
    };
    // A kind that is unknown reads as no background, unlike an unknown filter or language, which
    // fails. A source given with kind "none" is ignored, so the result equals the plain default.
    const Case cases[] = {
        {R"({"kind":"none"})", BackgroundEffect()},
        {R"({"kind":"sparkle"})", BackgroundEffect()},
        {R"({"kind":"none","source":"office"})", BackgroundEffect()},
        {R"({"kind":"blur"})", BackgroundEffect::blur()},
        {R"({"kind":"image","source":"custom"})", BackgroundEffect::image(QStringLiteral("custom"))},
        {R"({"kind":"image","source":"office"})", BackgroundEffect::image(QStringLiteral("office"))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BackgroundEffect::fromJson(JsonReader::fromDocument(c.json)), c.expected) << c.json;
    }
    // Two images are equal only if their sources are, so switching from one picture to another
    // counts as a change.
    EXPECT_NE(BackgroundEffect::image(QStringLiteral("custom")), BackgroundEffect::image(QStringLiteral("office")));

    // The source is written for an image alone; the other kinds consist of their kind and nothing
    // else.
    EXPECT_EQ(BackgroundEffect().toJson(), QJsonObject({{QStringLiteral("kind"), QStringLiteral("none")}}));
    EXPECT_EQ(BackgroundEffect::blur().toJson(), QJsonObject({{QStringLiteral("kind"), QStringLiteral("blur")}}));
    EXPECT_EQ(BackgroundEffect::image(QStringLiteral("custom")).toJson(),
              QJsonObject({{QStringLiteral("kind"), QStringLiteral("image")},
                           {QStringLiteral("source"), QStringLiteral("custom")}}));
    // Leaving out the background is allowed and gives none. It is an object without a kind that
    // fails.
    EXPECT_EQ(decode(R"({"cameraEffects":{}})").cameraEffects.background, BackgroundEffect());
}

TEST(Preferences, UpdateBodyCarriesTheWholeSetAndALanguageOnlyWhenChosen)
{
    Preferences preferences;
    const QJsonObject withoutLanguage = bodyOf(preferences);
    // QJsonObject returns its keys sorted, so the list is in alphabetical order and not in that of
    // the declaration. No language was chosen, and the key is left out instead of being sent as
    // null.
    EXPECT_EQ(withoutLanguage.keys(),
              QStringList({QStringLiteral("cameraEffects"), QStringLiteral("productUpdateEmails"),
                           QStringLiteral("slackStatusEnabled"), QStringLiteral("smartRoomAudio")}));
    // The whole object is sent even though each member has its default, so the count has to grow
    // with a new member of the audio preferences.
    EXPECT_EQ(withoutLanguage.value(QStringLiteral("smartRoomAudio")).toObject().size(), 11);
    // An unset image is left out as well, which is why the camera object compared below has three
    // members.
    EXPECT_FALSE(withoutLanguage.value(QStringLiteral("cameraEffects"))
                     .toObject()
                     .contains(QStringLiteral("customBackgroundImage")));
    EXPECT_EQ(withoutLanguage.value(QStringLiteral("productUpdateEmails")), true);
    EXPECT_EQ(
        withoutLanguage.value(QStringLiteral("cameraEffects")).toObject(),
        QJsonObject({{QStringLiteral("background"), QJsonObject {{QStringLiteral("kind"), QStringLiteral("none")}}},
                     {QStringLiteral("filter"), QStringLiteral("natural")},
                     {QStringLiteral("autoFaceFraming"), false}}));

    preferences.language = AppLanguage::de;
    preferences.cameraEffects.customBackgroundImage = QStringLiteral("beach");
    const QJsonObject withLanguage = bodyOf(preferences);
    // The four keys from above plus the language.
    EXPECT_EQ(withLanguage.size(), 5);
    EXPECT_EQ(withLanguage.value(QStringLiteral("language")), QStringLiteral("de"));
    EXPECT_EQ(
        withLanguage.value(QStringLiteral("cameraEffects")).toObject().value(QStringLiteral("customBackgroundImage")),
        QStringLiteral("beach"));
    // What is sent can be read back without loss, including the two optional members set here.
    EXPECT_EQ(Preferences::fromJson(preferences.updateBody()), preferences);
}

TEST(Preferences, RawValuesOfLanguagesAndOutputModes)
{
    QStringList codes;
    // Goes through the languages in their listed order and turns each into its code and back. The
    // list compared afterwards pins both the codes and that order.
    for (const AppLanguage language : AppLanguages::all) {
        codes.append(AppLanguages::rawValue(language));
        EXPECT_EQ(AppLanguages::fromRawValue(codes.last()), language);
    }
    EXPECT_EQ(codes,
              QStringList({QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("es"),
                           QStringLiteral("it"), QStringLiteral("fr")}));
    // The text is "auto" and not the enumerator's name, so the last check makes sure that
    // "automatic" is not accepted in its place.
    EXPECT_EQ(OutputDeviceModes::rawValue(OutputDeviceMode::automatic), QStringLiteral("auto"));
    EXPECT_EQ(OutputDeviceModes::rawValue(OutputDeviceMode::forceSpeakers), QStringLiteral("force-speakers"));
    EXPECT_EQ(OutputDeviceModes::fromRawValue(QStringLiteral("force-headset")), OutputDeviceMode::forceHeadset);
    EXPECT_FALSE(OutputDeviceModes::fromRawValue(QStringLiteral("automatic")).has_value());
}

TEST(CameraFilter, OrderLabelsAndPalettes)
{
    QStringList rawValues;
    QStringList labels;
    // The raw values are what is stored and the labels what is shown. Collecting both in one pass
    // keeps them at the same index, and comparing the joined strings pins their order too.
    for (const CameraFilter filter : CameraFilters::all) {
        rawValues.append(CameraFilters::rawValue(filter));
        labels.append(CameraFilters::label(filter));
        EXPECT_EQ(CameraFilters::fromRawValue(rawValues.last()), filter);
    }
    EXPECT_EQ(rawValues.join(u','),
              QStringLiteral("natural,brighten,warm,cool,softContrast,blackAndWhite,"
                             "lowLightBoost,neonLounge,campfire,aurora,sunset,loFiChill,"
                             "focusDark"));
    EXPECT_EQ(labels.join(u','),
              QStringLiteral("Natural,Brighten,Warm,Cool,Soft Contrast,Black & White,"
                             "Low-Light Boost,Neon Lounge,Campfire,Aurora,Sunset,Lo-Fi Chill,"
                             "Focus Dark"));

    for (qsizetype index = 0; index < qsizetype(CameraFilters::all.size()); ++index) {
        const auto palette = CameraFilters::palette(CameraFilters::all.at(index));
        // Depends on the order pinned above: indexes 0 to 6, natural to lowLightBoost, have no
        // palette, and those from 7, neonLounge, up to focusDark at 12 have one of three colors. A
        // filter inserted before neonLounge would shift this boundary.
        EXPECT_EQ(palette.has_value(), index >= 7) << rawValues.at(index).toStdString();
        if (palette) {
            EXPECT_EQ(palette->size(), 3);
        }
    }
    const QList<PlendixColor> sunset = CameraFilters::palette(CameraFilter::sunset).value();
    EXPECT_EQ(sunset,
              QList<PlendixColor>({PlendixColor::fromHex(QStringLiteral("#FB923C")),
                                   PlendixColor::fromHex(QStringLiteral("#FB7185")),
                                   PlendixColor::fromHex(QStringLiteral("#A855F7"))}));
    // The number sign is dropped when the color is read, so the stored text is the six digits
    // alone.
    EXPECT_EQ(sunset.first().hex, QStringLiteral("FB923C"));
    // A channel is its byte scaled to the range from 0 to 1: 0xFB is 251, and 251 / 255 is about
    // 0.984. The comparison is exact, so the channel has to be computed with the same division in
    // double precision.
    EXPECT_EQ(sunset.first().red, 0xFB / 255.0);
}

} // namespace
