#pragma once

#include "foundation/AppLanguage.h"
#include "foundation/TextFormat.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The language in force and its string table. Texts are looked up by dotted
// key; a key the table lacks gives the key itself, so the gap shows on
// screen, and no other language's table is consulted. QML bindings that call
// text() depend on `revision`, which moves whenever the language does.
//
// A counted phrase may have forms of its own for the table language's plural
// categories (PluralRule) under "<key>#one", "<key>#few" and "<key>#many";
// the key itself holds the form for every other count. format() picks the
// form by the first whole-number argument.
class Localization : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY localeChanged)
    Q_PROPERTY(int revision READ revision NOTIFY localeChanged)

public:
    // The string tables compiled into the application, one "<code>.json" each.
    static const QString kTablesFolder;

    explicit Localization(std::optional<AppLanguage> locale = std::nullopt, QObject *parent = nullptr);
    Localization(std::optional<AppLanguage> locale, QString tablesFolder, QObject *parent = nullptr);

    // None: the system language is followed.
    const std::optional<AppLanguage> &locale() const { return m_locale; }
    // The chosen language's code, empty while the system language is followed.
    QString language() const;
    int revision() const { return m_revision; }

    // Chooses the language and reads its table again even when it is the one
    // in force. A language without a table of its own shows the system
    // language's texts but still formats in its own locale.
    void use(std::optional<AppLanguage> language);

    Q_INVOKABLE QString text(const QString &key) const;
    QString format(const QString &key, const QList<FormatArgument> &arguments) const;
    // The chosen language's locale, or the user's own while the system
    // language is followed.
    QLocale foundationLocale() const;

    // The table a system-following instance shows: the first of the user's
    // preferred languages ("de-AT", "pt_BR", …) that has a table, else English.
    static AppLanguage matchSystemLanguage(const QStringList &preferredLanguages, const QList<AppLanguage> &available);

signals:
    void localeChanged();

private:
    using Table = QHash<QString, QString>;

    static std::optional<Table> readTable(const QString &folder, AppLanguage language);
    // The text of the key's form for this count.
    QString countedText(const QString &key, qint64 count) const;
    // The table shown for the chosen language, and whose language it is.
    std::pair<Table, AppLanguage> tableFor(std::optional<AppLanguage> language) const;

    QString m_tablesFolder;
    std::optional<AppLanguage> m_locale;
    Table m_table;
    AppLanguage m_tableLanguage = AppLanguage::en;
    int m_revision = 0;
};
