#pragma once

#include <QObject>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickView;

// The one main window, hosting the root view. It keeps two remembered
// frames in the defaults store, one for calls and one for the rest of the
// time, and swaps them when a call starts or ends. The window is created
// once and only shown and hidden afterwards: closing it hides it.
class MainWindowController : public QObject
{
    Q_OBJECT

public:
    static inline const QString kInCallFrameKey = QStringLiteral("mainWindowInCallFrame");
    static inline const QString kOutOfCallFrameKey = QStringLiteral("mainWindowOutOfCallFrame");
    static constexpr QSize kInitialSize {1184, 668};
    static constexpr QSize kOutOfCallMinimum {920, 560};
    static constexpr QSize kInCallMinimum {880, 560};

    // rootProperties are handed to the root view as its required properties.
    MainWindowController(QSettings &defaults, const QVariantMap &rootProperties, QObject *parent = nullptr);
    ~MainWindowController() override;

    QQuickView *window() const { return m_window.get(); }
    bool isInCall() const { return m_isInCall; }

    // Switches between the in-call and the out-of-call layout; the same
    // layout again changes nothing.
    void setInCall(bool inCall);
    // Shows the window in front and gives it the keyboard.
    void bringForward();

private:
    void restore(const QString &key);
    void centre();

    QSettings &m_defaults;
    std::unique_ptr<QQuickView> m_window;
    bool m_isInCall = false;
};
