/*
 * Stands between the views and whichever Localization is current. follow() swaps the source
 * together with its two connections and then announces the change; each lookup asks source() at
 * that moment, so no text is cached here.
 */
#include "ui/kit/ViewLocalization.h"

#include "foundation/Localization.h"

#include <QJSEngine>

#include <cmath>

namespace {

// The default for views no instance was handed to: it follows the system
// language and never changes its choice.
Localization &systemFollowingLocalization()
{
    // Never deleted, so it can still be read while other static objects are being destroyed.
    static Localization *const instance = new Localization(std::nullopt);
    return *instance;
}

FormatArgument formatArgument(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A whole double such as 3.0 becomes the integer 3, while 2.5, NaN and the infinities go
        // on as text. The limit lies just below 2^53, up to which a double holds each whole number
        // exactly.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15) {
            return static_cast<qint64>(number);
        }
        return value.toString();
    }
    default: return value.toString();
    }
}

} // namespace

ViewLocalization *ViewLocalization::shared()
{
    static ViewLocalization *const instance = new ViewLocalization;
    return instance;
}

ViewLocalization *ViewLocalization::create(QQmlEngine *, QJSEngine *)
{
    ViewLocalization *instance = shared();
    // Otherwise the QML engine would own the object and could delete it, while shared() went on
    // returning it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void ViewLocalization::follow(Localization *source)
{
    // Cut first, so that the former source can no longer trigger updates or, when destroyed, reset
    // the one followed now.
    disconnect(m_localeConnection);
    disconnect(m_destroyedConnection);
    m_source = source;
    m_localeConnection = connect(&this->source(), &Localization::localeChanged, this, &ViewLocalization::sourceChanged);
    // Views go back to the shared default rather than reading a gone instance.
    m_destroyedConnection = connect(&this->source(), &QObject::destroyed, this, [this] { follow(nullptr); });
    sourceChanged();
}

Localization &ViewLocalization::source() const
{
    return m_source ? *m_source : systemFollowingLocalization();
}

QString ViewLocalization::language() const
{
    return source().language();
}

QString ViewLocalization::lookUp(const QString &key) const
{
    return source().text(key);
}

QString ViewLocalization::formatted(const QString &key, const QVariantList &arguments) const
{
    QList<FormatArgument> converted;
    converted.reserve(arguments.size());
    for (const QVariant &argument : arguments) {
        converted.append(formatArgument(argument));
    }
    return source().format(key, converted);
}

void ViewLocalization::sourceChanged()
{
    // Raised before the signal, because bindings read the new revision in answer to it.
    ++m_revision;
    emit changed();
}
