#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// One system-wide key combination, named by its key and modifiers rather than
// by any system's key codes.
struct HotKeyCombination
{
    enum Modifier { super = 0x1, shift = 0x2, alt = 0x4, control = 0x8 };

    // Tells the application's combinations from anybody else's.
    quint32 signature = 0;
    quint32 id = 0;
    // A letter (Qt::Key_A … Qt::Key_Z) or Qt::Key_Space.
    int key = 0;
    int modifiers = 0;
};

// A press or a release of a combination the application holds.
struct HotKeyEvent
{
    quint32 signature = 0;
    quint32 id = 0;
    bool isPress = true;
};

// Where system-wide key combinations are held. A combination that is held
// reaches the application from whichever application is in front; a key
// held down gives one press and one release, however long it is held.
class HotKeyBackend
{
public:
    // The status of every grab while no display can be reached.
    static constexpr int kNoDisplay = -1;
    // X's BadAccess: another program (another Plendix, say) holds it.
    static constexpr int kHeldElsewhere = 10;

    virtual ~HotKeyBackend() = default;

    // 0 when the combination is now the application's; otherwise the
    // system's refusal (another application may hold it).
    virtual int grab(const HotKeyCombination &combination) = 0;
    // Releasing a combination that is not held does nothing.
    virtual void release(quint32 signature, quint32 id) = 0;

    // Told every press and release of a held combination, on the main
    // thread; answers whether the event was the receiver's.
    std::function<bool(const HotKeyEvent &)> onEvent;
};
