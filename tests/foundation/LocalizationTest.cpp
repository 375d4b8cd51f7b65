/*
 * Guards the translated texts and the class that serves them. The table tests read the shipped
 * JSON directly with shippedTable(), compare its keys and conversions with English, and compare
 * its keys with those that a scan of the source tree finds at run time. The others drive
 * Localization and PluralRule: choosing a plural form, filling in arguments by locale, matching
 * the system's language and announcing a change. Tests that need a gap or a missing table use the
 * fixture folder, so the shipped texts can stay complete.
 */
#include "foundation/Localization.h"
#include "foundation/PluralRule.h"
#include "support/QtPrinters.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Tables of the tests' own: "greeting.onlyEnglish" is in English alone (and
// not a text in French), and Italian has no table at all.
const QString kFixtureTables = QStringLiteral(":/test-strings");

// Reads a table without going through Localization, so the tests have something independent to
// compare it with. A file that does not open or parse comes back as an empty object, which the
// comparison with the English keys then reports.
QJsonObject shippedTable(AppLanguage language)
{
    QFile file(Localization::kTablesFolder + QLatin1Char('/') + AppLanguages::rawValue(language)
               + QStringLiteral(".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Collects the conversions a text would have filled in, each as written with its position and
// length: "%1$@ and %2$lld" gives "%1$@" and "%2$lld". The list is sorted because a translation
// may put them in another order, and repeats are kept, so two texts match when they use the same
// conversions equally often.
QStringList conversionsIn(const QString &text)
{
    static const QRegularExpression conversion(QStringLiteral("%(?:\\d+\\$)?(?:hh|ll|h|l|q|z|j|t)?[@diu]"));
    QStringList found;
    for (auto match = conversion.globalMatch(text); match.hasNext();) {
        found.append(match.next().captured());
    }
    found.sort();
    return found;
}

// A table's keys apart from the forms of counted phrases ("<key>#one").
QStringList plainKeys(const QJsonObject &table)
{
    // QJsonObject returns its keys sorted, so the lists of two tables can be compared directly
    // whatever the order in their files.
    QStringList keys = table.keys();
    keys.removeIf([](const QString &key) { return key.contains(QLatin1Char('#')); });
    return keys;
}

TEST(Localization, EveryShippedTableHasEveryKeyWithTheSameConversions)
{
    const QJsonObject english = shippedTable(AppLanguage::en);
    ASSERT_FALSE(english.isEmpty());
    for (const AppLanguage language : AppLanguages::all) {
        const QJsonObject table = shippedTable(language);
        const std::string code = AppLanguages::rawValue(language).toStdString();
        // Counted forms are left out of this comparison because languages differ in the plural
        // categories they have: Russian uses "few" and "many" where English needs neither.
        EXPECT_EQ(plainKeys(table), plainKeys(english)) << code;
        const Localization localization(language);
        for (const QString &key : english.keys()) {
            if (key.contains(QLatin1Char('#'))) {
                continue;
            }
            // An assertion, since a missing text would make the comparisons below meaningless. It
            // ends the whole test, so later keys and languages go unchecked until the gap is
            // filled.
            ASSERT_TRUE(table.value(key).isString()) << code << ' ' << key.toStdString();
            // text() has to return the entry as stored, with its conversions still unfilled. For a
            // key it could not find it would return the key, which this comparison also catches.
            EXPECT_EQ(localization.text(key), table.value(key).toString()) << code << ' ' << key.toStdString();
            EXPECT_EQ(conversionsIn(table.value(key).toString()), conversionsIn(english.value(key).toString()))
                << code << ' ' << key.toStdString();
        }
    }
}

TEST(Localization, EveryFormOfACountedPhraseIsOneItsLanguageUsesWithItsPhrasesConversions)
{
    for (const AppLanguage language : AppLanguages::all) {
        QSet<QString> categories;
        // The categories a language uses are found by trying counts, not from a list. Russian
        // shows its three within 0, 1 and 2 (many, one, few). A form whose category no count below
        // 1000 takes is reported as unused.
        for (qint64 count = 0; count < 1000; ++count) {
            categories.insert(PluralRule::category(language, count));
        }
        const QJsonObject table = shippedTable(language);
        const std::string code = AppLanguages::rawValue(language).toStdString();
        for (const QString &key : table.keys()) {
            if (!key.contains(QLatin1Char('#'))) {
                continue;
            }
            // "macApp.menu.inCallWith#one" splits into the phrase before the sign and the category
            // after it. The phrase must also exist as a plain key.
            const QString phrase = key.section(QLatin1Char('#'), 0, 0);
            ASSERT_TRUE(table.value(phrase).isString()) << code << ' ' << key.toStdString();
            EXPECT_TRUE(categories.contains(key.section(QLatin1Char('#'), 1))) << code << ' ' << key.toStdString();
            // The same arguments fill whichever form is chosen, so a form that dropped or changed
            // a conversion would show a wrong text for some counts alone.
            EXPECT_EQ(conversionsIn(table.value(key).toString()), conversionsIn(table.value(phrase).toString()))
                << code << ' ' << key.toStdString();
        }
    }
}

TEST(Localization, ACountedPhraseTakesItsLanguagesFormForTheCount)
{
    struct Case
    {
        AppLanguage language;
        const char *key;
        QList<FormatArgument> arguments;
        QString expected;
    };
    const QString design = QStringLiteral("Design");
    // The count selects the form wherever it stands among the arguments: second in inCallWith,
    // first in membersMore. Russian 21 takes the form of 1, but 11 does not, and French treats 0
    // as singular. Italian 1001 is plural and is also grouped as 1.001, so choosing the form must
    // use the number and not its formatted text.
    const Case cases[] = {
        {AppLanguage::en, "macApp.menu.inCallWith", {design, qint64(1)}, QStringLiteral("In Design with 1 other")},
        {AppLanguage::en, "macApp.menu.inCallWith", {design, qint64(2)}, QStringLiteral("In Design with 2 others")},
        {AppLanguage::en, "macApp.menu.inCallWith", {design, qint64(0)}, QStringLiteral("In Design with 0 others")},
        {AppLanguage::en, "macApp.menu.roomAria", {design, qint64(1)}, QStringLiteral("Design, 1 person")},
        {AppLanguage::en, "workspace.roomCard.membersMore", {qint64(1)}, QStringLiteral("1 more person")},
        {AppLanguage::en, "workspace.roomCard.membersMore", {qint64(3)}, QStringLiteral("3 more people")},
        {AppLanguage::de, "macApp.menu.roomAria", {design, qint64(1)}, QStringLiteral("Design, 1 Person")},
        {AppLanguage::fr, "macApp.menu.inCallWith", {design, qint64(0)}, QStringLiteral("Dans Design avec 0 autre")},
        {AppLanguage::fr, "macApp.menu.inCallWith", {design, qint64(2)}, QStringLiteral("Dans Design avec 2 autres")},
        {AppLanguage::ru, "macApp.menu.inCallWith", {design, qint64(1)}, QStringLiteral("В Design с 1 другим")},
        {AppLanguage::ru, "macApp.menu.inCallWith", {design, qint64(21)}, QStringLiteral("В Design с 21 другим")},
        {AppLanguage::ru, "macApp.menu.inCallWith", {design, qint64(11)}, QStringLiteral("В Design с 11 другими")},
        {AppLanguage::ru, "macApp.menu.inCallWith", {design, qint64(3)}, QStringLiteral("В Design с 3 другими")},
        {AppLanguage::it, "room.controls.sendMessageUnread", {qint64(1)}, QStringLiteral("Chat, 1 non letto")},
        {AppLanguage::it, "room.controls.sendMessageUnread", {qint64(1001)}, QStringLiteral("Chat, 1.001 non letti")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Localization(c.language).format(QString::fromLatin1(c.key), c.arguments), c.expected)
            << AppLanguages::rawValue(c.language).toStdString() << ' ' << c.key;
    }
}

TEST(Localization, PluralCategoriesFollowEachLanguagesRule)
{
    struct Case
    {
        AppLanguage language;
        qint64 count;
        const char *category;
    };
    // Russian looks at the last digits: 21 and 1001 end in 1 and are "one", 22 ends in 2 and is
    // "few". Endings 11 to 14 override that, so 11, 12, 14, 111 and 112 are "many". The sign is
    // disregarded, which makes -1 "one" in English and -2 "few" in Russian.
    const Case cases[] = {
        {AppLanguage::en, 0, "other"},  {AppLanguage::en, 1, "one"},    {AppLanguage::en, 2, "other"},
        {AppLanguage::de, 1, "one"},    {AppLanguage::es, 1, "one"},    {AppLanguage::it, 11, "other"},
        {AppLanguage::fr, 0, "one"},    {AppLanguage::fr, 1, "one"},    {AppLanguage::fr, 2, "other"},
        {AppLanguage::ru, 0, "many"},   {AppLanguage::ru, 1, "one"},    {AppLanguage::ru, 2, "few"},
        {AppLanguage::ru, 4, "few"},    {AppLanguage::ru, 5, "many"},   {AppLanguage::ru, 11, "many"},
        {AppLanguage::ru, 12, "many"},  {AppLanguage::ru, 14, "many"},  {AppLanguage::ru, 21, "one"},
        {AppLanguage::ru, 22, "few"},   {AppLanguage::ru, 111, "many"}, {AppLanguage::ru, 112, "many"},
        {AppLanguage::ru, 1001, "one"}, {AppLanguage::en, -1, "one"},   {AppLanguage::ru, -2, "few"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PluralRule::category(c.language, c.count), QString::fromLatin1(c.category))
            << AppLanguages::rawValue(c.language).toStdString() << ' ' << c.count;
    }
}

// Keys the sources build at run time: the literal they start from, and every
// ending the code can append to it.
const QHash<QString, QStringList> kBuiltKeys {
    {QStringLiteral("room.ended."),
     {QStringLiteral("joinedElsewhere"), QStringLiteral("removedFromRoom"), QStringLiteral("roomClosed"),
      QStringLiteral("notPermitted"), QStringLiteral("roomLocked"), QStringLiteral("roomLockedNoRetry"),
      QStringLiteral("roomEmpty"), QStringLiteral("notInRoom"), QStringLiteral("roomNotLocked"),
      QStringLiteral("knockDeclined"), QStringLiteral("serverBusy"), QStringLiteral("networkBlocked"),
      QStringLiteral("couldNotJoin")}},
    {QStringLiteral("room.deviceNotice."),
     {QStringLiteral("microphone"), QStringLiteral("speaker"), QStringLiteral("camera")}},
    {QStringLiteral("room.controls."), {QStringLiteral("autoColor"),         QStringLiteral("background"),
                                        QStringLiteral("clearMyDrawings"),   QStringLiteral("colorLabel"),
                                        QStringLiteral("controlsAria"),      QStringLiteral("drawOnShare"),
                                        QStringLiteral("leaveCall"),         QStringLiteral("lineLabel"),
                                        QStringLiteral("lockRoom"),          QStringLiteral("lowerHand"),
                                        QStringLiteral("muteMic"),           QStringLiteral("peopleInCall"),
                                        QStringLiteral("raiseHand"),         QStringLiteral("react"),
                                        QStringLiteral("screenShareMenu"),   QStringLiteral("sendMessage"),
                                        QStringLiteral("sendMessageUnread"), QStringLiteral("shareAnother"),
                                        QStringLiteral("shareScreen"),       QStringLiteral("shareSurfaceScreen"),
                                        QStringLiteral("startCamera"),       QStringLiteral("startRecording"),
                                        QStringLiteral("stopAllShares"),     QStringLiteral("stopCamera"),
                                        QStringLiteral("stopDrawing"),       QStringLiteral("stopRecording"),
                                        QStringLiteral("stopShareItem"),     QStringLiteral("switchToFloating"),
                                        QStringLiteral("unlockRoom"),        QStringLiteral("unmuteMic"),
                                        QStringLiteral("widthMedium"),       QStringLiteral("widthThick"),
                                        QStringLiteral("widthThin")}},
    {QStringLiteral("settings.tabs."),
     {QStringLiteral("personal"), QStringLiteral("devices"), QStringLiteral("camera"), QStringLiteral("integrations"),
      QStringLiteral("notifications")}},
    {QStringLiteral("room.bubbles.connectionPoor"), {QString(), QStringLiteral("Self")}},
    {QStringLiteral("room.bubbles.connectionLost"), {QString(), QStringLiteral("Self")}},
};

QString sourceText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Every key the sources look up: literals handed to text() or format(), and
// literals in the tables' namespaces (a key kept in a variable first), each
// one that starts a built key extended by its endings.
QSet<QString> keysAskedForBySources(const QStringList &namespaces)
{
    // Captures the first literal in a call to text() or format(), with or without QStringLiteral
    // around it. The word boundary keeps names such as context() out. The class of the called
    // object is not looked at, so a literal given to another function named text() is also taken
    // for a key.
    static const QRegularExpression lookup(
        QStringLiteral(R"re(\b(?:text|format)\(\s*(?:QStringLiteral\(\s*)?"([^"]+)")re"));
    // Finds quoted strings that begin with a table's namespace, such as "room." or "settings.",
    // and hold nothing but letters, digits and dots. This catches keys stored in a variable before
    // the lookup. Comments are scanned like code, so a key quoted in one must exist too.
    const QRegularExpression namespaced(
        QStringLiteral(R"re("((?:%1)\.[A-Za-z0-9.]+)")re").arg(namespaces.join(QLatin1Char('|'))));
    QSet<QString> literals;
    // The folder is fixed when the tests are built but read when they run, so the sources must
    // still be there. If they are not, the loop finds no files and the caller's assertions on
    // known keys fail.
    QDirIterator files(
        QStringLiteral(PLENDIX_SOURCE_DIR "/src"),
        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString text = sourceText(files.next());
        for (const QRegularExpression *pattern : {&lookup, &namespaced}) {
            for (auto match = pattern->globalMatch(text); match.hasNext();) {
                literals.insert(match.next().captured(1));
            }
        }
    }
    QSet<QString> keys;
    for (const QString &literal : literals) {
        if (literal.endsWith(QLatin1Char('.'))) {
            // A literal ending in a dot is the start of a key completed at run time. The scan
            // cannot see what is appended, so its endings must be listed in kBuiltKeys, and a new
            // one without an entry fails here.
            EXPECT_TRUE(kBuiltKeys.contains(literal))
                << "list the endings of keys built from " << literal.toStdString();
        }
        // A literal without an entry gets one empty ending and stands for itself. "room.ended."
        // becomes one key for each listed ending, while "room.bubbles.connectionPoor" has an empty
        // ending and "Self", so both the bare key and the longer one are checked.
        const QStringList endings = kBuiltKeys.value(literal, {QString()});
        for (const QString &ending : endings) {
            keys.insert(literal + ending);
        }
    }
    return keys;
}

TEST(Localization, EveryKeyTheSourcesAskForHasATextInEveryTable)
{
    QStringList namespaces;
    for (const QString &key : shippedTable(AppLanguage::en).keys()) {
        // The namespace is the part before the first dot, "room" in "room.bubbles.guest". Taking
        // it from the English table lets the scan follow new namespaces without a change here.
        namespaces.append(key.section(QLatin1Char('.'), 0, 0));
    }
    namespaces.removeDuplicates();
    const QSet<QString> keys = keysAskedForBySources(namespaces);
    // The scan itself must see the lookups it is meant to check.
    ASSERT_TRUE(keys.contains(QStringLiteral("room.bubbles.guest")));
    ASSERT_TRUE(keys.contains(QStringLiteral("room.ended.couldNotJoin")));
    for (const AppLanguage language : AppLanguages::all) {
        const QJsonObject table = shippedTable(language);
        const QJsonObject english = shippedTable(AppLanguage::en);
        for (const QString &key : keys) {
            // Stops at the first gap, so one run names a single missing key. Which one it names
            // can vary between runs, because a QSet has no fixed order.
            ASSERT_TRUE(table.value(key).isString())
                << AppLanguages::rawValue(language).toStdString() << " lacks " << key.toStdString();
            EXPECT_EQ(conversionsIn(table.value(key).toString()), conversionsIn(english.value(key).toString()))
                << AppLanguages::rawValue(language).toStdString() << ' ' << key.toStdString();
        }
    }
}

TEST(Localization, LooksUpOnlyTheChosenLanguageAndShowsTheKeyForAGap)
{
    const Localization german(AppLanguage::de, kFixtureTables);
    EXPECT_EQ(german.text(QStringLiteral("greeting.hello")), QStringLiteral("Hallo"));
    // A missing translation is shown as its key and not borrowed from English, which makes the gap
    // visible instead of mixing two languages.
    EXPECT_EQ(german.text(QStringLiteral("greeting.onlyEnglish")), QStringLiteral("greeting.onlyEnglish"));
    EXPECT_EQ(german.text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    EXPECT_EQ(german.text(QStringLiteral("greeting.discount")), QStringLiteral("50 % Rabatt"));

    const Localization french(AppLanguage::fr, kFixtureTables);
    EXPECT_EQ(french.text(QStringLiteral("greeting.onlyEnglish")), QStringLiteral("greeting.onlyEnglish"));

    const Localization english(AppLanguage::en, kFixtureTables);
    EXPECT_EQ(english.text(QStringLiteral("greeting.onlyEnglish")), QStringLiteral("Only in English"));
    // With no text to fill in, format() returns the bare key and the argument is dropped.
    EXPECT_EQ(english.format(QStringLiteral("no.such.key"), {QStringLiteral("shown?")}), QStringLiteral("no.such.key"));
}

TEST(Localization, FormatsInTheChosenLanguagesLocale)
{
    const Localization german(AppLanguage::de);
    EXPECT_EQ(german.foundationLocale().language(), QLocale::German);
    EXPECT_EQ(german.format(QStringLiteral("room.controls.peopleInCall"), {qint64(1234)}),
              QStringLiteral("Personen im Anruf: 1.234"));
    // A number passed as a string is inserted as it stands, without the grouping that turns the
    // qint64 above into 1.234. Codes such as 404 are therefore passed as text.
    EXPECT_EQ(german.format(QStringLiteral("room.controls.peopleInCall"), {QStringLiteral("1234")}),
              QStringLiteral("Personen im Anruf: 1234"));
    EXPECT_EQ(german.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {QStringLiteral("404")}),
              QStringLiteral("Dieser Link konnte nicht geöffnet werden (Fehler 404)."));
    // A conversion with no argument left for it stays in the text as %@, neither removed nor read
    // from beyond the list.
    EXPECT_EQ(german.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {}),
              QStringLiteral("Dieser Link konnte nicht geöffnet werden (Fehler %@)."));

    const Localization english(AppLanguage::en);
    EXPECT_EQ(english.format(QStringLiteral("room.controls.peopleInCall"), {qint64(1234)}),
              QStringLiteral("People in the call: 1,234"));
}

TEST(Localization, ALanguageWithoutATableShowsTheSystemsTextsInItsOwnLocale)
{
    const Localization italian(AppLanguage::it, kFixtureTables);
    const Localization system(std::nullopt, kFixtureTables);
    EXPECT_EQ(italian.locale(), AppLanguage::it);
    // Compared with a system instance rather than with fixed words, because the language the test
    // machine prefers is not known here.
    EXPECT_EQ(italian.text(QStringLiteral("greeting.hello")), system.text(QStringLiteral("greeting.hello")));
    // Rules out that both instances agree merely because both found nothing and returned the key.
    EXPECT_NE(italian.text(QStringLiteral("greeting.hello")), QStringLiteral("greeting.hello"));
    EXPECT_EQ(italian.foundationLocale().language(), QLocale::Italian);
    // Only the number is compared: it follows Italian grouping, while the words after it come from
    // the system language's table.
    EXPECT_EQ(italian.format(QStringLiteral("greeting.files"), {qint64(1234)}).left(5), QStringLiteral("1.234"));
}

TEST(Localization, UseNotifiesOnlyWhenTheLanguageChanges)
{
    Localization localization(std::nullopt, kFixtureTables);
    QSignalSpy changes(&localization, &Localization::localeChanged);
    EXPECT_EQ(localization.language(), QString());

    QString seenByObserver;
    // The slot runs directly inside use(), so it sees the state at the moment of the signal. The
    // new table must already be in place by then, or an observer that refreshes its texts would
    // read the old language.
    QObject::connect(&localization, &Localization::localeChanged, &localization,
                     [&] { seenByObserver = localization.text(QStringLiteral("greeting.hello")); });
    localization.use(AppLanguage::de);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(seenByObserver, QStringLiteral("Hallo"));
    EXPECT_EQ(localization.language(), QStringLiteral("de"));
    EXPECT_EQ(localization.revision(), 1);

    // Choosing the current language again must leave both the signal count and the revision alone,
    // so that nothing is refreshed needlessly.
    localization.use(AppLanguage::de);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(localization.revision(), 1);

    // Going back to the system's choice counts as a change even on a machine whose system language
    // is German, because the setting itself differs.
    localization.use(std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(localization.revision(), 2);
    EXPECT_FALSE(localization.locale().has_value());
    EXPECT_EQ(localization.foundationLocale(), QLocale::system());
    EXPECT_EQ(localization.text(QStringLiteral("greeting.hello")),
              Localization(std::nullopt, kFixtureTables).text(QStringLiteral("greeting.hello")));
}

TEST(Localization, TheSystemLanguageIsTheFirstPreferredOneWithATable)
{
    struct Case
    {
        QStringList preferred;
        QList<AppLanguage> available;
        AppLanguage expected;
    };
    const QList<AppLanguage> all(AppLanguages::all.begin(), AppLanguages::all.end());
    // Preferences are tried in order by their language part alone: "de-AT" matches German, "fr_CA"
    // shows that an underscore separates too, and "RU" that case does not matter. One without a
    // table is passed over, as Italian is when only English and German are available. If none
    // matches, or the list is empty, English is the answer.
    const Case cases[] = {
        {{QStringLiteral("de-AT"), QStringLiteral("en-US")}, all, AppLanguage::de},
        {{QStringLiteral("pt-BR"), QStringLiteral("fr_CA")}, all, AppLanguage::fr},
        {{QStringLiteral("zh-Hans-CN"), QStringLiteral("es-419")}, all, AppLanguage::es},
        {{QStringLiteral("RU")}, all, AppLanguage::ru},
        {{QStringLiteral("it"), QStringLiteral("de")}, {AppLanguage::en, AppLanguage::de}, AppLanguage::de},
        {{QStringLiteral("pt-BR")}, all, AppLanguage::en},
        {{QStringLiteral("C")}, all, AppLanguage::en},
        {{}, all, AppLanguage::en},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Localization::matchSystemLanguage(c.preferred, c.available), c.expected)
            << c.preferred.join(u',').toStdString();
    }
}

} // namespace
