/*
 * Grabs a fixed table of Super+Shift combinations from a HotKeyBackend and turns its events into
 * calls of the owner's hooks. registerKeys() grabs the keys and installs the static receive(),
 * which finds the most recently built instance through a process-wide pointer and hands the event
 * to deliver(). Keys that another program holds go round a timed loop between setHeldElsewhere()
 * and retryHeldElsewhere() until they are taken or unregisterKeys() stops the alarm. An action's
 * numeric value ties this together: it is the id given to the backend, the id that comes back and,
 * less one, the index into the table.
 */
#include "shell/GlobalHotKeys.h"

#include "foundation/Log.h"

#include <utility>

namespace {

constexpr int kSuperShift = HotKeyCombination::super | HotKeyCombination::shift;

// A QPointer, so it reads as null once its object is destroyed; a function-local static, so it is
// built on first use.
QPointer<GlobalHotKeys> &currentInstance()
{
    static QPointer<GlobalHotKeys> instance;
    return instance;
}

} // namespace

const std::array<GlobalHotKeys::Combination, 7> &GlobalHotKeys::combinations()
{
    // The rows must stay in the order of the enum's values, which combination() relies on:
    // leaveCall is 3 and sits at index 2.
    static const std::array<Combination, 7> table {{
        {Action::toggleMicrophone, Qt::Key_M, kSuperShift, "Super+Shift+M"},
        {Action::toggleCamera, Qt::Key_V, kSuperShift, "Super+Shift+V"},
        {Action::leaveCall, Qt::Key_L, kSuperShift, "Super+Shift+L"},
        {Action::toggleFloatingDock, Qt::Key_F, kSuperShift, "Super+Shift+F"},
        {Action::toggleScreenShare, Qt::Key_S, kSuperShift, "Super+Shift+S"},
        {Action::toggleDeafen, Qt::Key_D, kSuperShift, "Super+Shift+D"},
        {Action::pushToTalk, Qt::Key_Space, kSuperShift, "Super+Shift+Space (hold)"},
    }};
    return table;
}

const GlobalHotKeys::Combination &GlobalHotKeys::combination(Action action)
{
    return combinations().at(quint32(action) - 1);
}

QString GlobalHotKeys::keyText(Action action)
{
    return QString::fromUtf8(combination(action).keyText);
}

std::optional<GlobalHotKeys::Action> GlobalHotKeys::action(quint32 rawValue)
{
    // Checked before the cast, since combination() would turn 0 into index 4294967295 and 8 into
    // index 7, both past the table's end.
    if (rawValue < 1 || rawValue > combinations().size()) {
        return std::nullopt;
    }
    return Action(rawValue);
}

GlobalHotKeys *GlobalHotKeys::current()
{
    return currentInstance();
}

GlobalHotKeys::GlobalHotKeys(HotKeyBackend &backend, QObject *parent, std::optional<Sleeper> sleep)
    : QObject(parent)
    , m_backend(backend)
    , m_retry(std::move(sleep))
{
    currentInstance() = this;
}

GlobalHotKeys::~GlobalHotKeys()
{
    unregisterKeys();
    // An instance built later has taken over the pointer and must keep receiving events.
    if (currentInstance() == this) {
        currentInstance() = nullptr;
    }
}

void GlobalHotKeys::registerKeys()
{
    if (!m_registrations.isEmpty()) {
        return;
    }
    if (!m_isHandlerInstalled) {
        m_backend.onEvent = &GlobalHotKeys::receive;
        m_isHandlerInstalled = true;
    }
    QList<Action> heldElsewhere;
    for (const Combination &entry : combinations()) {
        if (entry.action == Action::pushToTalk && !m_includesOptIn) {
            continue;
        }
        const int status = m_backend.grab({kSignature, quint32(entry.action), entry.key, entry.modifiers});
        if (status == 0) {
            m_registrations.append(entry.action);
        } else if (status == HotKeyBackend::kHeldElsewhere) {
            heldElsewhere.append(entry.action);
            Log::write(Log::Category::app,
                       QStringLiteral("hotkey %1 unavailable: another program holds it (status %2)")
                           .arg(QString::fromUtf8(entry.keyText))
                           .arg(status));
        } else {
            // Any other refusal is only logged: the key joins neither list, so the timed tries
            // leave it alone.
            Log::write(
                Log::Category::app,
                QStringLiteral("hotkey %1 unavailable (status %2)").arg(QString::fromUtf8(entry.keyText)).arg(status));
        }
    }
    setHeldElsewhere(heldElsewhere);
    // Without a hook the flag stays unset, so a hook set later is still told at the next
    // registration that finds held keys.
    if (!heldElsewhere.isEmpty() && !m_hasToldHeldElsewhere && onFirstHeldElsewhere) {
        m_hasToldHeldElsewhere = true;
        QStringList keyTexts;
        for (const Action action : heldElsewhere) {
            keyTexts.append(keyText(action));
        }
        onFirstHeldElsewhere(keyTexts);
    }
}

// A key still held elsewhere was logged when it was refused, and is not
// logged again at every try.
void GlobalHotKeys::retryHeldElsewhere()
{
    QList<Action> stillHeld;
    for (const Action action : std::as_const(m_heldElsewhere)) {
        const Combination &entry = combination(action);
        if (m_backend.grab({kSignature, quint32(action), entry.key, entry.modifiers}) == 0) {
            m_registrations.append(action);
            Log::write(Log::Category::app,
                       QStringLiteral("hotkey %1 taken: the program that held it let it go")
                           .arg(QString::fromUtf8(entry.keyText)));
        } else {
            // Any non-zero status keeps the key waiting here, not just kHeldElsewhere.
            stillHeld.append(action);
        }
    }
    setHeldElsewhere(stillHeld);
}

// The next try is set before anyone hears of the change, so that one who
// unregisters the keys in response also calls it off.
void GlobalHotKeys::setHeldElsewhere(const QList<Action> &actions)
{
    if (!actions.isEmpty()) {
        m_retry.start(kRetryInterval, [this] { retryHeldElsewhere(); });
    }
    if (actions != m_heldElsewhere) {
        m_heldElsewhere = actions;
        emit heldElsewhereChanged();
    }
}

// A key held while its grab goes never reports its release: it is
// delivered here, so push to talk does not leave the microphone open.
void GlobalHotKeys::unregisterKeys()
{
    m_retry.stop();
    // Both lists are emptied before their loops run, so a hook that calls unregisterKeys() again
    // finds nothing to release twice.
    for (const Action action : std::exchange(m_registrations, {})) {
        m_backend.release(kSignature, quint32(action));
    }
    for (const Action action : std::exchange(m_heldDown, {})) {
        if (onHeldAction) {
            onHeldAction(action, false);
        }
    }
}

bool GlobalHotKeys::receive(const HotKeyEvent &event)
{
    const std::optional<Action> action = GlobalHotKeys::action(event.id);
    if (event.signature != kSignature || !action) {
        return false;
    }
    if (GlobalHotKeys *self = current()) {
        self->deliver(*action, event.isPress);
    }
    return true;
}

void GlobalHotKeys::deliver(Action action, bool isPress)
{
    if (action == Action::pushToTalk) {
        // Removing first keeps at most one entry: press, press, release leaves the list empty and
        // unregisterKeys() with no release to deliver.
        m_heldDown.removeAll(action);
        if (isPress) {
            m_heldDown.append(action);
        }
        if (onHeldAction) {
            onHeldAction(action, isPress);
        }
    } else if (isPress && onAction) {
        onAction(action);
    }
}
