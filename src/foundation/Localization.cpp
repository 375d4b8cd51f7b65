/*
 * Holds the string table of the language in force and looks texts up in it. use() is where the
 * language changes: it stores the choice, takes a table from tableFor() and, if the choice
 * differs, raises m_revision and emits localeChanged(). m_tableLanguage can differ from m_locale
 * when the table is a fallback, so plural categories follow the table while TextFormat is given
 * the chosen locale.
 */
#include "foundation/Localization.h"

#include "foundation/PluralRule.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <tuple>

const QString Localization::kTablesFolder = QStringLiteral(":/strings");

Localization::Localization(std::optional<AppLanguage> locale, QObject *parent)
    : Localization(locale, kTablesFolder, parent)
{
}

Localization::Localization(std::optional<AppLanguage> locale, QString tablesFolder, QObject *parent)
    : QObject(parent)
    , m_tablesFolder(std::move(tablesFolder))
{
    // m_locale is still empty here, so an explicit language counts as a change and leaves the
    // revision at 1; with none given it stays 0.
    use(locale);
}

QString Localization::language() const
{
    return m_locale ? AppLanguages::rawValue(*m_locale) : QString();
}

void Localization::use(std::optional<AppLanguage> language)
{
    const bool changed = language != m_locale;
    m_locale = language;
    // The table is in place before anyone hears of the change, so that what
    // they read back is already in the new language.
    std::tie(m_table, m_tableLanguage) = tableFor(language);
    if (changed) {
        ++m_revision;
        emit localeChanged();
    }
}

QString Localization::text(const QString &key) const
{
    return m_table.value(key, key);
}

QString Localization::format(const QString &key, const QList<FormatArgument> &arguments) const
{
    for (const FormatArgument &argument : arguments) {
        if (const qint64 *count = std::get_if<qint64>(&argument)) {
            return TextFormat::apply(countedText(key, *count), arguments, foundationLocale());
        }
    }
    return TextFormat::apply(text(key), arguments, foundationLocale());
}

QString Localization::countedText(const QString &key, qint64 count) const
{
    // For the key "people" and the category "few" this looks up "people#few". Without that entry
    // the plain key's text serves, and without that the key itself.
    const auto form = m_table.constFind(key + QLatin1Char('#') + PluralRule::category(m_tableLanguage, count));
    return form != m_table.constEnd() ? *form : text(key);
}

QLocale Localization::foundationLocale() const
{
    return m_locale ? QLocale(AppLanguages::rawValue(*m_locale)) : QLocale::system();
}

AppLanguage Localization::matchSystemLanguage(const QStringList &preferredLanguages,
                                              const QList<AppLanguage> &available)
{
    for (const QString &tag : preferredLanguages) {
        // Keeps what stands before the first "-" or "_": "de-AT" gives "de" and "pt_BR" gives
        // "pt".
        const QString code = tag.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
        const auto language = AppLanguages::fromRawValue(code);
        if (language && available.contains(*language)) {
            return *language;
        }
    }
    // English is returned even if it is not among the available languages; tableFor() then ends up
    // with an empty table, and texts show as their keys.
    return AppLanguage::en;
}

std::optional<Localization::Table> Localization::readTable(const QString &folder, AppLanguage language)
{
    // Tables are compiled-in resources that never change while the program
    // runs, so each is read once.
    static QHash<QString, std::optional<Table>> cache;
    const QString path = folder + QLatin1Char('/') + AppLanguages::rawValue(language) + QStringLiteral(".json");
    const auto cached = cache.constFind(path);
    if (cached != cache.constEnd()) {
        return *cached;
    }
    std::optional<Table> table;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject()) {
            table.emplace();
            const QJsonObject object = document.object();
            for (auto entry = object.begin(); entry != object.end(); ++entry) {
                if (entry.value().isString()) {
                    table->insert(entry.key(), entry.value().toString());
                }
            }
        }
    }
    // A failed read is stored as nullopt too, so a missing or malformed table is not looked for
    // again.
    cache.insert(path, table);
    return table;
}

std::pair<Localization::Table, AppLanguage> Localization::tableFor(std::optional<AppLanguage> language) const
{
    if (language) {
        if (auto table = readTable(m_tablesFolder, *language)) {
            return {*table, *language};
        }
    }
    // Reached when no language is chosen or the chosen one has no table. A language counts as
    // available if readTable() yields one.
    QList<AppLanguage> available;
    for (const AppLanguage candidate : AppLanguages::all) {
        if (readTable(m_tablesFolder, candidate)) {
            available.append(candidate);
        }
    }
    const AppLanguage system = matchSystemLanguage(QLocale::system().uiLanguages(), available);
    return {readTable(m_tablesFolder, system).value_or(Table()), system};
}
