/*
 * Builds the rows of the shortcut window and the note about its global keys. Of the two row
 * builders, the first takes its key text from GlobalHotKeys and may attach a reason why the key
 * does nothing; the second takes literal key text and gives no reason. Both functions work from
 * their arguments alone and keep no state, so a changed setting shows only after another call.
 */
#include "shell/ShortcutList.h"

#include "shell/GlobalHotKeys.h"

QList<ShortcutEntry> ShortcutList::entries(bool pushToTalkEnabled, const QList<GlobalHotKeys::Action> &heldElsewhere)
{
    using Action = GlobalHotKeys::Action;
    const auto global = [&heldElsewhere](const char *action, Action key, std::optional<QString> reason = std::nullopt) {
        // This test comes last and overwrites a reason passed in: push to talk that is both
        // switched off and held elsewhere shows only the text about the other program.
        if (heldElsewhere.contains(key)) {
            reason = QStringLiteral("Another program holds these keys (another Plendix, perhaps), so they do nothing "
                                    "here; use the buttons of the call instead.");
        }
        // Ids are fresh on each call, so a row cannot be matched by id with the same row of an
        // earlier list.
        return ShortcutEntry {QUuid::createUuid(), QString::fromUtf8(action), GlobalHotKeys::keyText(key), true,
                              std::move(reason)};
    };
    const auto local = [](const char *action, const char *keys) {
        return ShortcutEntry {QUuid::createUuid(), QString::fromUtf8(action), QString::fromUtf8(keys), false,
                              std::nullopt};
    };
    std::optional<QString> pushToTalkReason;
    if (!pushToTalkEnabled) {
        pushToTalkReason = QStringLiteral("Off by default — turn it on in Settings, Devices.");
    }
    return {
        global("Toggle microphone", Action::toggleMicrophone),
        global("Toggle camera", Action::toggleCamera),
        global("Deafen (mute what you hear and what you send)", Action::toggleDeafen),
        global("Share your screen", Action::toggleScreenShare),
        global("Show or hide the floating dock", Action::toggleFloatingDock),
        global("Leave the call", Action::leaveCall),
        global("Push to talk", Action::pushToTalk, pushToTalkReason),
        local("This list", "Ctrl+/"),
        local("Close the top-most panel", "Esc"),
        local("Settings", "Ctrl+,"),
    };
}

QString ShortcutList::globalKeysNote(bool globalKeysWork)
{
    return globalKeysWork ? QStringLiteral("The “any app” keys are X11 key grabs; this X11 session takes them.")
                          : QStringLiteral("The “any app” keys need an X11 session. This session is not one, so "
                                           "they work nowhere here; use the buttons of the call instead.");
}
