/*
 * Puts two preference switches and an error text in front of a preference store that may be
 * absent. Values are read from the store on demand, both setters meet in one save, and the store's
 * signals are relayed as this model's own, so bindings re-read.
 */
#include "ui/settingswindow/NotificationCardsModel.h"

#include "ui/kit/Connections.h"

NotificationCardsModel::NotificationCardsModel(QObject *parent)
    : QObject(parent)
{
}

void NotificationCardsModel::setPreferences(PreferencesStore *preferences)
{
    if (m_preferences == preferences) {
        return;
    }
    // The old store's connections go first; otherwise a replaced store would still raise this
    // model's signals.
    disconnectAll(m_connections);
    m_preferences = preferences;
    if (preferences) {
        m_connections = {
            connect(preferences, &PreferencesStore::preferencesChanged, this, &NotificationCardsModel::valuesChanged),
            connect(preferences, &PreferencesStore::lastErrorChanged, this, &NotificationCardsModel::lastErrorChanged),
        };
    }
    emit preferencesChanged();
    emit valuesChanged();
    emit lastErrorChanged();
}

bool NotificationCardsModel::productUpdateEmails() const
{
    // Without a store, the switch shows what a default-made Preferences holds.
    return m_preferences ? m_preferences->preferences().productUpdateEmails : Preferences().productUpdateEmails;
}

void NotificationCardsModel::setProductUpdateEmails(bool enabled)
{
    save(&Preferences::productUpdateEmails, enabled);
}

bool NotificationCardsModel::slackStatusEnabled() const
{
    return m_preferences ? m_preferences->preferences().slackStatusEnabled : Preferences().slackStatusEnabled;
}

void NotificationCardsModel::setSlackStatusEnabled(bool enabled)
{
    save(&Preferences::slackStatusEnabled, enabled);
}

// The member pointer lets both setters share one update; without a store the flip is dropped.
void NotificationCardsModel::save(bool Preferences::*field, bool value)
{
    if (m_preferences) {
        m_preferences->update([field, value](Preferences &preferences) { preferences.*field = value; });
    }
}
