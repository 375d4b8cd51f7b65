/*
 * Gives QML the wording and colour of the call notices through one shared instance. The static
 * functions take the language as an argument; the invokable ones of the same name pass on the
 * current one.
 */
#include "ui/callwindow/CallNotices.h"

#include "foundation/Localization.h"
#include "foundation/OKLCH.h"
#include "ui/kit/DrawingColor.h"
#include "ui/kit/ViewLocalization.h"

#include <QQmlEngine>

CallNotices *CallNotices::create(QQmlEngine *, QJSEngine *)
{
    // Made on the first call and handed out again on later ones. C++ ownership keeps a QML engine
    // from deleting an object this pointer still refers to.
    static CallNotices *const instance = new CallNotices;
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

QString CallNotices::recordingLabel(const std::optional<QString> &startedByName, const Localization &localization)
{
    if (startedByName && !startedByName->isEmpty()) {
        return localization.format(QStringLiteral("room.recording.startedBy"), {*startedByName});
    }
    return localization.text(QStringLiteral("room.recording.indicator"));
}

QString CallNotices::reconnectingText(bool isRejoining, const Localization &localization)
{
    return localization.text(isRejoining ? QStringLiteral("Reconnecting to the room\u2026")
                                         : QStringLiteral("Connection lost, reconnecting\u2026"));
}

QColor CallNotices::recordingFill()
{
    return drawingColor(OKLCH::color(0.55, 0.18, 30));
}

QString CallNotices::recordingLabel(const QString &startedByName) const
{
    // The optional is always set here, so an empty name is caught by the isEmpty() test.
    return recordingLabel(std::optional(startedByName), ViewLocalization::shared()->source());
}

QString CallNotices::reconnectingText(bool isRejoining) const
{
    return reconnectingText(isRejoining, ViewLocalization::shared()->source());
}
