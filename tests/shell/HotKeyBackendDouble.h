#pragma once

#include "platform/hotkeys/HotKeyBackend.h"

#include <QList>
#include <QMap>

#include <algorithm>

// Holds combinations as told, refuses those a test names, and delivers the
// presses and releases a test makes.
class HotKeyBackendDouble : public HotKeyBackend
{
public:
    int grab(const HotKeyCombination &combination) override
    {
        ++grabCalls;
        const int status = refused.value(combination.id, 0);
        if (status == 0) {
            held.append(combination);
        }
        return status;
    }

    void release(quint32 signature, quint32 id) override
    {
        ++releaseCalls;
        held.removeIf([&](const HotKeyCombination &combination) {
            return combination.signature == signature && combination.id == id;
        });
    }

    // What the receiver answered; false when nobody listens.
    bool fire(quint32 signature, quint32 id, bool isPress)
    {
        return onEvent ? onEvent({signature, id, isPress}) : false;
    }

    bool isHeld(quint32 id) const
    {
        return std::any_of(held.begin(), held.end(), [id](const HotKeyCombination &c) { return c.id == id; });
    }

    // By hot-key id, the status a grab answers.
    QMap<quint32, int> refused;
    QList<HotKeyCombination> held;
    int grabCalls = 0;
    int releaseCalls = 0;
};
