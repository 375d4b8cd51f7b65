#include "foundation/TextFormat.h"

#include <algorithm>
#include <optional>

namespace {

struct Conversion
{
    qsizetype length = 0; // from the "%" to the conversion letter, both included
    std::optional<qsizetype> position; // the argument of a positional conversion, counted from 0
    QChar letter;
};

const QStringList kLengthModifiers
    = {QStringLiteral("hh"), QStringLiteral("ll"), QStringLiteral("h"), QStringLiteral("l"),
       QStringLiteral("q"),  QStringLiteral("z"),  QStringLiteral("j"), QStringLiteral("t")};

bool isConversionLetter(QChar letter)
{
    return letter == u'@' || letter == u'd' || letter == u'i' || letter == u'u';
}

// Reads "[n$][length]letter" after the "%" at `start`; none when it is not a
// conversion this formatter knows.
std::optional<Conversion> readConversion(QStringView format, qsizetype start)
{
    qsizetype index = start + 1;
    Conversion conversion;
    qsizetype digitsEnd = index;
    while (digitsEnd < format.size() && format.at(digitsEnd) >= u'0' && format.at(digitsEnd) <= u'9') {
        ++digitsEnd;
    }
    if (digitsEnd > index && digitsEnd < format.size() && format.at(digitsEnd) == u'$') {
        const int number = format.mid(index, digitsEnd - index).toInt();
        if (number < 1) {
            return std::nullopt;
        }
        conversion.position = number - 1;
        index = digitsEnd + 1;
    }
    for (const QString &modifier : kLengthModifiers) {
        if (format.mid(index).startsWith(modifier)) {
            index += modifier.size();
            break;
        }
    }
    if (index >= format.size() || !isConversionLetter(format.at(index))) {
        return std::nullopt;
    }
    conversion.letter = format.at(index);
    conversion.length = index - start + 1;
    return conversion;
}

bool isIsolateInitiator(QChar::Direction direction)
{
    return direction == QChar::DirLRI || direction == QChar::DirRLI || direction == QChar::DirFSI;
}

// Whether the text could reorder the sentence around it: right-to-left
// letters, or the controls that embed, override or isolate.
bool turnsDirection(QStringView text)
{
    static const QList<QChar::Direction> turning
        = {QChar::DirR,   QChar::DirAL,  QChar::DirAN,  QChar::DirLRE, QChar::DirLRO, QChar::DirRLE,
           QChar::DirRLO, QChar::DirPDF, QChar::DirLRI, QChar::DirRLI, QChar::DirFSI, QChar::DirPDI};
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(),
                       [](uint codePoint) { return turning.contains(QChar::direction(char32_t(codePoint))); });
}

// Names and other people's text go into sentences: a right-to-left name, or
// one holding an override it never closes, would otherwise reorder the words
// after it. The text is set apart as a first-strong isolate. Inside it, a
// close with nothing of the text's own to close is left out (it would close
// ours early), and what the text opens and never closes is closed before
// ours; closing an isolate also ends the embeddings and overrides inside it.
QString isolated(const QString &text)
{
    if (!turnsDirection(text)) {
        return text;
    }
    constexpr QChar kFirstStrongIsolate(0x2068);
    constexpr QChar kPopDirectionalIsolate(0x2069);
    QString result(kFirstStrongIsolate);
    int open = 0;
    for (const QChar character : text) {
        if (isIsolateInitiator(character.direction())) {
            ++open;
        } else if (character.direction() == QChar::DirPDI) {
            if (open == 0) {
                continue;
            }
            --open;
        }
        result += character;
    }
    return result + QString(open + 1, kPopDirectionalIsolate);
}

QString render(const Conversion &conversion, const FormatArgument &argument, const QLocale &locale)
{
    if (const auto *text = std::get_if<QString>(&argument)) {
        return isolated(*text);
    }
    const qint64 number = std::get<qint64>(argument);
    if (conversion.letter == u'@') {
        return QString::number(number);
    }
    return locale.toString(number);
}

} // namespace

QString TextFormat::apply(const QString &format, const QList<FormatArgument> &arguments, const QLocale &locale)
{
    QString result;
    result.reserve(format.size());
    qsizetype nextArgument = 0;
    qsizetype index = 0;
    while (index < format.size()) {
        const qsizetype percent = format.indexOf(u'%', index);
        if (percent < 0) {
            result += QStringView(format).mid(index);
            break;
        }
        result += QStringView(format).mid(index, percent - index);
        if (percent + 1 < format.size() && format.at(percent + 1) == u'%') {
            result += u'%';
            index = percent + 2;
            continue;
        }
        const auto conversion = readConversion(format, percent);
        if (!conversion) {
            result += u'%';
            index = percent + 1;
            continue;
        }
        const qsizetype argument = conversion->position.value_or(nextArgument++);
        if (argument < arguments.size()) {
            result += render(*conversion, arguments.at(argument), locale);
        } else {
            result += QStringView(format).mid(percent, conversion->length);
        }
        index = percent + conversion->length;
    }
    return result;
}
