/*
 * Turns key combinations into passive grabs on the X root window and reports their presses and
 * releases through onEvent. The constructor connects, finds the root window and learns the
 * modifier masks, then has a socket notifier call readEvents(), which hands key events to
 * pressed() and released(). Those two match events against m_grabs, the list that grab() fills and
 * release() empties. Grabbing, ungrabbing and matching share m_numLockMask, so they must agree on
 * which lock keys are ignored.
 */
#include "platform/hotkeys/XcbHotKeyBackend.h"

#include "foundation/Log.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace {

constexpr std::uint32_t kSuperL = 0xffeb;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kNumLock = 0xff7f;
// The X protocol's own error number, so that a key without a keycode is answered in the same terms
// as a grab the server refuses.
constexpr std::uint8_t kBadValue = 2;

// X keysyms of letters are their lower-case ASCII codes; the space bar's is
// the space's.
std::uint32_t keysymOf(int key)
{
    // Qt numbers its letter keys in alphabetical order: Key_C is Key_A + 2, which gives 'c', 0x63.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return std::uint32_t('a' + (key - Qt::Key_A));
    }
    if (key == Qt::Key_Space) {
        return 0x20;
    }
    // Zero stands for no keysym; grab() answers it with kBadValue.
    return 0;
}

// xcb allocates replies and errors with malloc, so they must go back through free, not delete.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

// m_connection is set only once a screen is found. A failed start leaves it null, which the other
// methods test before they use the connection.
XcbHotKeyBackend::XcbHotKeyBackend(const QByteArray &display, QObject *parent)
    : QObject(parent)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For display ":0.1" screenNumber is 1, so one step reaches the second screen. A number past
    // the last screen runs rem down to 0.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = screens.data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    // Needs both the connection and the key symbols, so it comes after them.
    learnModifiers();

    // Without this, a held key reads as a stream of releases and presses.
    XcbReply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
    if (xkb && xkb->supported) {
        XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
            m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
    }

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbHotKeyBackend::readEvents);
}

XcbHotKeyBackend::~XcbHotKeyBackend()
{
    if (!m_connection) {
        return;
    }
    // The grabs and the symbols need the connection or belong to it, so it is closed last.
    for (const Grab &grab : std::as_const(m_grabs)) {
        ungrab(grab);
    }
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

bool XcbHotKeyBackend::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

void XcbHotKeyBackend::learnModifiers()
{
    m_superMask = maskOf(kSuperL, XCB_MOD_MASK_4);
    m_altMask = maskOf(kAltL, XCB_MOD_MASK_1);
    m_numLockMask = maskOf(kNumLock, XCB_MOD_MASK_2);
}

// The modifier bit that the key of keysym sets, as the server maps it now.
std::uint16_t XcbHotKeyBackend::maskOf(std::uint32_t keysym, std::uint16_t fallback) const
{
    // One keysym may sit on several keycodes; the list ends with a zero.
    XcbReply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(m_symbols, keysym));
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!keycodes || !mapping) {
        return fallback;
    }
    // The mapping is eight rows, one per modifier, of perModifier keycodes each. With four per
    // row, a match at index 26 is row 6, slot 2, and gives 1 << 6 = 0x40, the Mod4 bit.
    const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const xcb_keycode_t code = mapped[modifier * perModifier + slot];
            // Unused slots hold 0 and are passed over.
            for (const xcb_keycode_t *wanted = keycodes.get(); code != 0 && *wanted != 0; ++wanted) {
                if (*wanted == code) {
                    return std::uint16_t(1u << modifier);
                }
            }
        }
    }
    return fallback;
}

QList<std::uint16_t> XcbHotKeyBackend::lockVariants() const
{
    // X matches a grab's modifiers exactly, so each state of the two locks needs its own grab.
    // With Num Lock on Mod2 these are 0, 0x02, 0x10 and 0x12.
    return {0, XCB_MOD_MASK_LOCK, m_numLockMask, std::uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)};
}

// Answers 0 when the combination is held, otherwise kNoDisplay, kBadValue or the first error code
// the server gave.
int XcbHotKeyBackend::grab(const HotKeyCombination &combination)
{
    if (!isConnected()) {
        return kNoDisplay;
    }
    const std::uint32_t keysym = keysymOf(combination.key);
    XcbReply<xcb_keycode_t> keycodes(keysym ? xcb_key_symbols_get_keycode(m_symbols, keysym) : nullptr);
    if (!keycodes || keycodes.get()[0] == 0) {
        return kBadValue;
    }
    Grab grab {combination, keycodes.get()[0], 0, false};
    if (combination.modifiers & HotKeyCombination::super) {
        grab.modifiers |= m_superMask;
    }
    if (combination.modifiers & HotKeyCombination::shift) {
        grab.modifiers |= XCB_MOD_MASK_SHIFT;
    }
    if (combination.modifiers & HotKeyCombination::alt) {
        grab.modifiers |= m_altMask;
    }
    if (combination.modifiers & HotKeyCombination::control) {
        grab.modifiers |= XCB_MOD_MASK_CONTROL;
    }
    int status = 0;
    for (const std::uint16_t lock : lockVariants()) {
        // The checked request and its answer are a round trip per variant, which is how a refusal,
        // such as another client holding the key, becomes known here. The asynchronous modes keep
        // keyboard and pointer from freezing while the grab is active.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, grab.modifiers | lock,
                                                              grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error && status == 0) {
            status = error->error_code;
        }
    }
    // All variants or none: if one was refused, those that succeeded are given back, so that the
    // key does not work only in some lock states.
    if (status != 0) {
        ungrab(grab);
    } else {
        m_grabs.append(grab);
    }
    // Waiting for the answers may have queued events the notifier will not
    // announce again.
    QMetaObject::invokeMethod(this, &XcbHotKeyBackend::readEvents, Qt::QueuedConnection);
    return status;
}

// An unknown pair is ignored. The entry is ungrabbed before it is erased, and the loop ends there
// because erasing invalidates the iterator.
void XcbHotKeyBackend::release(quint32 signature, quint32 id)
{
    for (auto grab = m_grabs.begin(); grab != m_grabs.end(); ++grab) {
        if (grab->combination.signature == signature && grab->combination.id == id) {
            ungrab(*grab);
            m_grabs.erase(grab);
            return;
        }
    }
}

void XcbHotKeyBackend::ungrab(const Grab &grab)
{
    for (const std::uint16_t lock : lockVariants()) {
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | lock);
    }
    // Ungrab requests wait in xcb's output buffer, and nothing here waits for an answer that would
    // send them.
    xcb_flush(m_connection);
}

void XcbHotKeyBackend::readEvents()
{
    if (!m_connection || stopIfBroken()) {
        return;
    }
    // Reads until the queue is empty: xcb takes whatever the socket holds into its own queue, and
    // events left there would not wake the notifier.
    while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
        XcbReply<xcb_generic_event_t> event(raw);
        // The top bit marks an event another client sent; without it 0x82 reads as 2, a key press.
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(raw);
            pressed(press->detail, press->state);
            break;
        }
        case XCB_KEY_RELEASE: released(reinterpret_cast<const xcb_key_release_event_t *>(raw)->detail); break;
        case XCB_MAPPING_NOTIFY:
            // Keeps the keysym table current, so that later grabs look up keycodes in the new
            // layout.
            xcb_refresh_keyboard_mapping(m_symbols, reinterpret_cast<xcb_mapping_notify_event_t *>(raw));
            break;
        default: break;
        }
    }
    // Polling returns null for an empty queue and for a broken connection alike, so the two are
    // told apart here.
    stopIfBroken();
}

// A server that went away leaves the socket readable for ever: watching it
// still would spin until the program ends.
bool XcbHotKeyBackend::stopIfBroken()
{
    if (!xcb_connection_has_error(m_connection)) {
        return false;
    }
    // Disabling the notifier also marks the break as logged, so later calls stay quiet.
    if (m_notifier->isEnabled()) {
        m_notifier->setEnabled(false);
        Log::write(Log::Category::app, QStringLiteral("hot keys off: the connection to the X server is broken"));
    }
    return true;
}

void XcbHotKeyBackend::pressed(std::uint8_t keycode, std::uint16_t state)
{
    // Drops the locks, and the bits above the eight modifiers, which tell of pointer buttons and
    // the keyboard group. Mod4 with Caps Lock, Num Lock on Mod2 and the first button is 0x152,
    // which leaves 0x40.
    const std::uint16_t held = state & ~std::uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask) & 0xff;
    for (Grab &grab : m_grabs) {
        if (grab.keycode != keycode || grab.modifiers != held) {
            continue;
        }
        // A key held down repeats its press; the action has it already.
        if (grab.isDown) {
            return;
        }
        // Set before the callback, and the entry is not touched after it, so a handler that calls
        // grab() or release() does not upset this loop.
        grab.isDown = true;
        if (onEvent) {
            onEvent({grab.combination.signature, grab.combination.id, true});
        }
        return;
    }
}

// The release belongs to the press the grab took, whatever modifiers were let
// go first.
void XcbHotKeyBackend::released(std::uint8_t keycode)
{
    for (Grab &grab : m_grabs) {
        // Of several combinations on one key, isDown picks the one whose press was reported; a
        // release without such a press is dropped.
        if (grab.keycode == keycode && grab.isDown) {
            grab.isDown = false;
            if (onEvent) {
                onEvent({grab.combination.signature, grab.combination.id, false});
            }
            return;
        }
    }
}
