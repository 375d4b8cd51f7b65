#pragma once

#include "platform/hotkeys/HotKeyBackend.h"

#include <QList>
#include <QObject>

#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols; // xcb_key_symbols_t

// Global hot keys through X11 key grabs on the root window, over an xcb
// connection of its own (so it works whatever Qt platform runs the views).
// Each combination is grabbed with and without Caps Lock and Num Lock, which
// would otherwise stop it matching. Where no X server can be reached every
// grab answers kNoDisplay and nothing else happens.
class XcbHotKeyBackend : public QObject, public HotKeyBackend
{
    Q_OBJECT

public:
    // display: the X display to open; the environment's when empty.
    explicit XcbHotKeyBackend(const QByteArray &display = {}, QObject *parent = nullptr);
    ~XcbHotKeyBackend() override;

    // False also once the server has gone away.
    bool isConnected() const;

    int grab(const HotKeyCombination &combination) override;
    void release(quint32 signature, quint32 id) override;

private:
    struct Grab
    {
        HotKeyCombination combination;
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        bool isDown = false;
    };

    void learnModifiers();
    std::uint16_t maskOf(std::uint32_t keysym, std::uint16_t fallback) const;
    QList<std::uint16_t> lockVariants() const;
    void ungrab(const Grab &grab);
    void readEvents();
    bool stopIfBroken();
    void pressed(std::uint8_t keycode, std::uint16_t state);
    void released(std::uint8_t keycode);

    xcb_connection_t *m_connection = nullptr;
    _XCBKeySymbols *m_symbols = nullptr;
    std::uint32_t m_root = 0;
    std::uint16_t m_superMask = 0;
    std::uint16_t m_altMask = 0;
    std::uint16_t m_numLockMask = 0;
    QSocketNotifier *m_notifier = nullptr;
    QList<Grab> m_grabs;
};
