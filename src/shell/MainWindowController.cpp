#include "shell/MainWindowController.h"

#include "shell/WindowFrame.h"
#include "ui/kit/Kit.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace {

// The design's background, so that nothing lighter flashes before the first frame.
const QColor kBackground = QColor::fromRgbF(0.058824f, 0.066667f, 0.082353f);

} // namespace

MainWindowController::MainWindowController(QSettings &defaults, const QVariantMap &rootProperties, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_window(std::make_unique<QQuickView>())
{
    m_window->setTitle(QStringLiteral("Plendix"));
    m_window->setColor(kBackground);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    Kit::prepareEngine(*m_window->engine());
    m_window->setInitialProperties(rootProperties);
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Plendix/Shell/RootView.qml")));
    for (const QQmlError &error : m_window->errors()) {
        qWarning().noquote() << error.toString();
    }
    m_window->setMinimumSize(kOutOfCallMinimum);
    m_window->resize(kInitialSize);
    centre();
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::setInCall(bool inCall)
{
    if (inCall == m_isInCall) {
        return;
    }
    m_defaults.setValue(m_isInCall ? kInCallFrameKey : kOutOfCallFrameKey, WindowFrame::toString(m_window->geometry()));
    m_isInCall = inCall;
    m_window->setMinimumSize(inCall ? kInCallMinimum : kOutOfCallMinimum);
    restore(inCall ? kInCallFrameKey : kOutOfCallFrameKey);
}

void MainWindowController::bringForward()
{
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

// Without a frame of its own for the layout, the window stays the size and in
// the place the user gave it, only growing to the layout's minimum: moving
// it would stack the windows of two people on one desktop.
void MainWindowController::restore(const QString &key)
{
    const QRect frame = WindowFrame::fromString(m_defaults.value(key).toString());
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    if (WindowFrame::fits(frame, m_window->minimumSize()) && WindowFrame::isReachable(frame, screens)) {
        m_window->setGeometry(frame);
        return;
    }
    m_window->resize(m_window->size().expandedTo(m_window->minimumSize()));
}

void MainWindowController::centre()
{
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect frame(QPoint(), m_window->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->setPosition(frame.topLeft());
}
