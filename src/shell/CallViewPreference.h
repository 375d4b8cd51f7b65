#pragma once

#include <QSettings>
#include <QString>

// The surface a call is shown on: the main window or the floating panel.
enum class CallViewMode { window, dock };

// The user's last choice of call surface, kept across calls and launches.
class CallViewPreference
{
public:
    static inline const QString kKey = QStringLiteral("lastCallView");

    explicit CallViewPreference(QSettings &defaults)
        : m_defaults(defaults)
    {
    }

    // "dock" reads as the floating panel; anything else, or nothing, as the
    // main window.
    CallViewMode mode() const;
    void setMode(CallViewMode mode);

    static QString rawValue(CallViewMode mode);

private:
    QSettings &m_defaults;
};
