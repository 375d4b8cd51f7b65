#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Localization;
class QJSEngine;
class QQmlEngine;

// The texts and the one derived colour of the call window's small notices:
// the recording indicator and the reconnecting banner. Bindings that call the
// functions read ViewLocalization.revision so they follow the language.
class CallNotices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The recording indicator's red.
    Q_PROPERTY(QColor recordingFill READ recordingFill CONSTANT)

public:
    static CallNotices *create(QQmlEngine *, QJSEngine *);

    // Names whoever started the recording when known; an empty name counts
    // as unknown.
    static QString recordingLabel(const std::optional<QString> &startedByName, const Localization &localization);
    // The sentences are their own keys, so an untranslated one reads as
    // written.
    static QString reconnectingText(bool isRejoining, const Localization &localization);
    static QColor recordingFill();

    Q_INVOKABLE QString recordingLabel(const QString &startedByName) const;
    Q_INVOKABLE QString reconnectingText(bool isRejoining) const;

private:
    CallNotices() = default;
};
