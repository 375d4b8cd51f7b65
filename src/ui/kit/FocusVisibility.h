#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Whether the user is working with the keyboard: true after any key press in
// the application, false after any mouse button press. Focus rings show only
// while it is true, so a click hides every ring and the next key shows the
// focused control's ring again. Events are watched, never consumed.
class FocusVisibility : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboardDriven READ isKeyboardDriven NOTIFY keyboardDrivenChanged)

public:
    static FocusVisibility *shared();
    static FocusVisibility *create(QQmlEngine *, QJSEngine *);

    // Watches the application's events from now on; later calls do nothing.
    void startWatching();
    bool isWatching() const { return m_watching; }
    bool isKeyboardDriven() const { return m_keyboardDriven; }

signals:
    void keyboardDrivenChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusVisibility() = default;
    void setKeyboardDriven(bool keyboardDriven);

    bool m_watching = false;
    bool m_keyboardDriven = false;
};
