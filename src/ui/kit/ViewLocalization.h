#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Localization;
class QJSEngine;
class QQmlEngine;

// The one Localization every view reads its texts from. Until the shell hands
// over its own, views use a shared instance that follows the system language.
// QML reaches it through the Localization singleton of this module, whose
// text() and format() read `revision`, so every bound text is evaluated again
// when the language changes or another instance is followed.
class ViewLocalization : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)

public:
    static ViewLocalization *shared();
    static ViewLocalization *create(QQmlEngine *, QJSEngine *);

    // The instance views read from now on; null returns to the shared default.
    void follow(Localization *source);
    Localization &source() const;

    int revision() const { return m_revision; }
    QString language() const;

    Q_INVOKABLE QString lookUp(const QString &key) const;
    // Texts stay texts; whole numbers (and numbers without a fraction) are
    // written in the language's digits.
    Q_INVOKABLE QString formatted(const QString &key, const QVariantList &arguments) const;

signals:
    void changed();

private:
    ViewLocalization() = default;
    void sourceChanged();

    QPointer<Localization> m_source;
    QMetaObject::Connection m_localeConnection;
    QMetaObject::Connection m_destroyedConnection;
    int m_revision = 0;
};
