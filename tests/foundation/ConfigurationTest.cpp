/*
 * Checks how the application's settings are resolved: the API and web addresses, the build's
 * information list, and the file that holds the user's defaults. Most tests hand a small JSON
 * text, parsed by info(), to the function under test and compare the result, so they need no real
 * build settings. One test reads the compiled-in list instead. The tests of the defaults file work
 * on disk, under a temporary home to which QSettings is pointed before the file is opened.
 */
#include "foundation/AppEnvironment.h"
#include "foundation/BuildConfig.h"
#include "foundation/PlendixDefaults.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Text that is not valid JSON gives an empty object and no error, so a typing mistake in a test's
// JSON looks like an information list without keys.
QJsonObject info(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// An invalid QVariant as override means that none is stored, and an empty expected means that no
// address may come out. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct ApiAddressCase
{
    const char *name;
    QVariant override;
    const char *info;
    std::optional<QString> expected;
};

class ApiAddress : public ::testing::TestWithParam<ApiAddressCase>
{
};

TEST_P(ApiAddress, ResolvesOverrideThenInformationList)
{
    const ApiAddressCase &testCase = GetParam();
    // A settings file in a directory of its own keeps the cases from seeing each other's override
    // or the user's real one.
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    // Leaves the key out entirely for cases without an override, which is not the same as storing
    // an empty value.
    if (testCase.override.isValid()) {
        defaults.setValue(QStringLiteral("apiBaseURLOverride"), testCase.override);
    }
    const auto url = AppEnvironment::resolveAPIBaseURL(info(testCase.info), defaults);
    if (testCase.expected) {
        // Must be an ASSERT: it leaves the test before the next line would read an address that is
        // not there.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), *testCase.expected);
    } else {
        EXPECT_FALSE(url.has_value());
    }
}

// The two sources are held to different rules. An override loses surrounding spaces, tabs and
// no-break spaces; one without a scheme or with a line break is passed over, and the information
// list's address is used. That address is taken as written, so a single leading space, a missing
// scheme or a number leaves no address at all.
INSTANTIATE_TEST_SUITE_P(
    Configuration, ApiAddress,
    ::testing::Values(
        ApiAddressCase {"InfoListOnly",
                        {},
                        R"({"PLENDIXAPIBaseURL":"https://api.example.com/v1"})",
                        QStringLiteral("https://api.example.com/v1")},
        ApiAddressCase {"OverrideTrimmedOfSpacesAndTabs", QStringLiteral(" \t\u00a0http://127.0.0.1:9000 \t"),
                        R"({"PLENDIXAPIBaseURL":"https://api.example.com"})", QStringLiteral("http://127.0.0.1:9000")},
        ApiAddressCase {"OverrideWithoutSchemeIgnored", QStringLiteral("api.example.org"),
                        R"({"PLENDIXAPIBaseURL":"https://api.example.com"})",
                        QStringLiteral("https://api.example.com")},
        ApiAddressCase {"OverrideWithLineBreakIgnored", QStringLiteral("https://a.example.com\n"),
                        R"({"PLENDIXAPIBaseURL":"https://api.example.com"})",
                        QStringLiteral("https://api.example.com")},
        ApiAddressCase {"OverrideWithoutInfoKey", QStringLiteral("https://override.example.com"), "{}",
                        QStringLiteral("https://override.example.com")},
        ApiAddressCase {
            "InfoAddressNotTrimmed", {}, R"({"PLENDIXAPIBaseURL":" https://api.example.com"})", std::nullopt},
        ApiAddressCase {"InfoAddressWithoutScheme", {}, R"({"PLENDIXAPIBaseURL":"api.example.com"})", std::nullopt},
        ApiAddressCase {"InfoAddressNotText", {}, R"({"PLENDIXAPIBaseURL":42})", std::nullopt},
        ApiAddressCase {"NothingAtAll", {}, "{}", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Configuration, MissingApiAddressStopsWithOneLineNamingTheKey)
{
    // Runs the call in a child process, since it ends the program. The exit status must be
    // EXIT_FAILURE, and the last argument is a pattern looked for in what the child wrote to
    // stderr.
    EXPECT_EXIT(AppEnvironment::requireAPIBaseURL(std::nullopt), ::testing::ExitedWithCode(EXIT_FAILURE),
                "PLENDIXAPIBaseURL");
}

TEST(Configuration, WebAddressFallsBackToTheBuiltInOne)
{
    // Taken from an empty list, so the test does not repeat the built-in address and still holds
    // when that changes.
    const QUrl builtIn = AppEnvironment::resolveWebBaseURL(info("{}"));
    EXPECT_FALSE(builtIn.isEmpty());
    for (const char *json : {R"({"PLENDIXWebBaseURL":""})", R"({"PLENDIXWebBaseURL":7})"}) {
        EXPECT_EQ(AppEnvironment::resolveWebBaseURL(info(json)), builtIn) << json;
    }
    // Unlike the API address, a web address without a scheme is accepted and kept as written.
    EXPECT_EQ(AppEnvironment::resolveWebBaseURL(info(R"({"PLENDIXWebBaseURL":"web.example.com/app"})")).toString(),
              QStringLiteral("web.example.com/app"));
}

TEST(Configuration, UrlSchemesAreLowerCasedDeduplicatedAndNonEmpty)
{
    // "Plendix" and "plendix" become one entry and the empty text is dropped. The entry without
    // schemes and the one whose schemes are no list are skipped without ending the search, so
    // "plendix-dev" in the last entry is still found: two schemes in all.
    const BuildConfig config = BuildConfig::fromInfoList(info(R"({"CFBundleURLTypes":[
        {"CFBundleURLSchemes":["Plendix","plendix",""]},
        {"CFBundleURLName":"no schemes"},
        {"CFBundleURLSchemes":"not-a-list"},
        {"CFBundleURLSchemes":["plendix-dev"]}]})"));
    EXPECT_EQ(config.urlSchemes, (QSet<QString> {QStringLiteral("plendix"), QStringLiteral("plendix-dev")}));

    EXPECT_TRUE(BuildConfig::fromInfoList(info("{}")).urlSchemes.isEmpty());
    // An entry that is plain text instead of an object also yields no scheme.
    EXPECT_TRUE(BuildConfig::fromInfoList(info(R"({"CFBundleURLTypes":["x"]})")).urlSchemes.isEmpty());
}

TEST(Configuration, TextSettingsFallBackToEmpty)
{
    // The version is the number 12, not text, and must count as missing instead of becoming "12".
    // An empty access group turns into no value, while the other settings turn into empty text.
    const BuildConfig empty = BuildConfig::fromInfoList(info(R"({"PLENDIXKeychainAccessGroup":"",
        "CFBundleVersion":12})"));
    EXPECT_FALSE(empty.keychainAccessGroup.has_value());
    EXPECT_TRUE(empty.defaultsSuiteName.isEmpty());
    EXPECT_TRUE(empty.marketingVersion.isEmpty());
    EXPECT_TRUE(empty.buildNumber.isEmpty());

    const BuildConfig full = BuildConfig::fromInfoList(info(R"({"PLENDIXKeychainAccessGroup":"team.group",
        "PLENDIXDefaultsSuite":"com.example.suite","CFBundleShortVersionString":"1.2.3","CFBundleVersion":"45"})"));
    EXPECT_EQ(full.keychainAccessGroup, QStringLiteral("team.group"));
    EXPECT_EQ(full.defaultsSuiteName, QStringLiteral("com.example.suite"));
    EXPECT_EQ(full.marketingVersion, QStringLiteral("1.2.3"));
    EXPECT_EQ(full.buildNumber, QStringLiteral("45"));
}

// Looks only at whether values are present, not at what they are, so builds with different
// settings pass alike.
TEST(Configuration, CompiledInInformationListIsUsable)
{
    const BuildConfig &config = BuildConfig::current();
    EXPECT_FALSE(config.defaultsSuiteName.isEmpty());
    EXPECT_FALSE(config.urlSchemes.isEmpty());
    EXPECT_FALSE(config.marketingVersion.isEmpty());
    EXPECT_TRUE(BuildConfig::infoList().value(QStringLiteral("PLENDIXAPIBaseURL")).isString());
}

TEST(Configuration, TheDefaultsAreTheUsersAloneToRead)
{
    TempHome home;
    // This path is static in QSettings and applies only to objects created afterwards, so it has
    // to be set before open().
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + QStringLiteral("/.config"));
    // Qt reports the owner's rights and the current user's rights as separate flags. For a file of
    // one's own both pairs are set, so the exact comparison needs both and fails on any right for
    // group or others.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    {
        const std::unique_ptr<QSettings> fresh = PlendixDefaults::open(QStringLiteral("com.example.fresh"));
        fresh->setValue(QStringLiteral("cachedUser"), QStringLiteral("{\"email\":\"ada@plendix.test\"}"));
        // Writes the value out now; until then it may exist only in memory, and there would be no
        // saved file to check.
        fresh->sync();
        EXPECT_EQ(QFileInfo(fresh->fileName()).permissions(), ownerOnly);
        EXPECT_EQ(fresh->value(QStringLiteral("cachedUser")).toString(),
                  QStringLiteral("{\"email\":\"ada@plendix.test\"}"));
    }
    const QString older = home.path() + QStringLiteral("/.config/com.example.older.ini");
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // QSettings keeps keys without a group under [General] in an INI file, which is why the plain
    // key finds this value below.
    file.write("[General]\nlastCallView=dock\n");
    file.close();
    // Gives group and others the right to read, so that open() has something to take away.
    file.setPermissions(QFile::Permissions(0x6644));
    const std::unique_ptr<QSettings> opened = PlendixDefaults::open(QStringLiteral("com.example.older"));
    EXPECT_EQ(QFileInfo(older).permissions(), ownerOnly) << "a file left readable by an earlier version is closed";
    // Tightening the rights must not cost the user the settings already in the file.
    EXPECT_EQ(opened->value(QStringLiteral("lastCallView")).toString(), QStringLiteral("dock"));
}

TEST(Configuration, DefaultsSuiteIsAnIniFileNamedAfterIt)
{
    TempHome home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + QStringLiteral("/.config"));
    EXPECT_TRUE(PlendixDefaults::open(QStringLiteral("com.example.suite"))
                    ->fileName()
                    .endsWith(QStringLiteral("/com.example.suite.ini")));
    // An empty name and names that would lead out of the settings directory are not used as file
    // names; the shared fallback file is opened instead.
    for (const QString &refused : {QString(), QStringLiteral("../escape"), QStringLiteral("..")}) {
        EXPECT_TRUE(PlendixDefaults::open(refused)->fileName().endsWith(QStringLiteral("/Plendix.ini")))
            << refused.toStdString();
    }
}

} // namespace
