#include "platform/windowing/CompositorWatch.h"

#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// A compositing manager as the desktop sees one: a client of its own that
// owns the screen's _NET_WM_CM_S selection for as long as it is connected.
class CompositingManager
{
public:
    CompositingManager()
        : m_connection(xcb_connect(nullptr, &m_screenNumber))
    {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int skipped = 0; skipped < m_screenNumber; ++skipped) {
            xcb_screen_next(&screens);
        }
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screenNumber);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr),
            &std::free);
        const xcb_window_t owner = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, owner, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, owner, atom->atom, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    // The manager quits: the server gives up its selection.
    ~CompositingManager() { xcb_disconnect(m_connection); }

private:
    int m_screenNumber = 0;
    xcb_connection_t *m_connection;
};

} // namespace

TEST(CompositorWatch, FollowsACompositingManagerComingAndGoing)
{
    CompositorWatch watch;
    EXPECT_FALSE(watch.isCompositing()) << "a bare X server draws no translucency";
    QSignalSpy changes(&watch, &CompositorWatch::isCompositingChanged);

    auto manager = std::make_unique<CompositingManager>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isCompositing(); }, 10000));
    manager.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isCompositing(); }, 10000));
    EXPECT_EQ(changes.size(), 2);

    // Another one starting later is noticed as well.
    manager = std::make_unique<CompositingManager>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isCompositing(); }, 10000));
}

TEST(CompositorWatch, ARunningManagerIsSeenFromTheStart)
{
    const CompositingManager manager;
    const CompositorWatch watch;
    EXPECT_TRUE(watch.isCompositing());
}
