/*
 * Keeps the call surface in the settings as text: setMode writes what rawValue gives and mode
 * compares with it, so a changed spelling makes stored choices of dock read as window.
 */
#include "shell/CallViewPreference.h"

CallViewMode CallViewPreference::mode() const
{
    return m_defaults.value(kKey).toString() == rawValue(CallViewMode::dock) ? CallViewMode::dock
                                                                             : CallViewMode::window;
}

void CallViewPreference::setMode(CallViewMode mode)
{
    m_defaults.setValue(kKey, rawValue(mode));
}

QString CallViewPreference::rawValue(CallViewMode mode)
{
    switch (mode) {
    case CallViewMode::window: return QStringLiteral("window");
    case CallViewMode::dock: return QStringLiteral("dock");
    }
    return QStringLiteral("window");
}
