/*
 * Keeps one flag for the last kind of input by filtering the application's events. create() gives
 * QML the same instance that shared() gives C++, so both see one state, which stays false until
 * startWatching() has run.
 */
#include "ui/kit/FocusVisibility.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>

FocusVisibility *FocusVisibility::shared()
{
    static FocusVisibility *const instance = new FocusVisibility;
    return instance;
}

FocusVisibility *FocusVisibility::create(QQmlEngine *, QJSEngine *)
{
    FocusVisibility *instance = shared();
    // Without this the QML engine could delete an object that the static pointer still refers to.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void FocusVisibility::startWatching()
{
    // A call made before the application object exists leaves m_watching false, so a later call
    // can still succeed.
    if (m_watching || !QCoreApplication::instance()) {
        return;
    }
    QCoreApplication::instance()->installEventFilter(this);
    m_watching = true;
}

bool FocusVisibility::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: setKeyboardDriven(true); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: setKeyboardDriven(false); break;
    default: break;
    }
    return false;
}

void FocusVisibility::setKeyboardDriven(bool keyboardDriven)
{
    if (m_keyboardDriven == keyboardDriven) {
        return;
    }
    m_keyboardDriven = keyboardDriven;
    emit keyboardDrivenChanged();
}
