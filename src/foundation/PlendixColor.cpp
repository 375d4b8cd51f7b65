#include "foundation/PlendixColor.h"

#include <optional>

namespace {

std::optional<quint32> hexDigit(QChar character)
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return std::nullopt;
}

// Reads an unsigned 32-bit number in base 16 with one optional leading sign.
// Whatever does not fit that reading (a minus sign included, since a negative
// value cannot be held) is 0.
quint32 parseNumber(QStringView digits)
{
    if (digits.startsWith(u'+')) {
        digits = digits.mid(1);
        if (digits.isEmpty()) {
            return 0;
        }
    }
    quint64 number = 0;
    for (const QChar character : digits) {
        const auto digit = hexDigit(character);
        if (!digit) {
            return 0;
        }
        number = number * 16 + *digit;
        if (number > 0xFFFFFFFFull) {
            return 0;
        }
    }
    return static_cast<quint32>(number);
}

double channel(quint32 number, int shift)
{
    return static_cast<double>((number >> shift) & 0xFF) / 255.0;
}

} // namespace

PlendixColor PlendixColor::fromHex(const QString &text)
{
    const QStringView digits = text.startsWith(u'#') ? QStringView(text).mid(1) : QStringView(text);
    const quint32 number = parseNumber(digits);
    return {channel(number, 16), channel(number, 8), channel(number, 0), digits.toString().toUpper()};
}
