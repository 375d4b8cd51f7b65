/*
 * Computes the floating panel's layout and control visibility from the call session and the
 * panel's size. Changes to the roster, the size or the offset end in rebuild(), which pulls the
 * offset back into range, refills m_tiles with the visible part of m_row and then emits
 * layoutChanged. The geometry getters store nothing; they work from those members when asked, so
 * they are current once that signal arrives. Status and hover run beside this, each with its own
 * signal, and hover uses a timer to keep the controls mounted briefly after the pointer leaves.
 */
#include "ui/bubbles/BubbleClusterModel.h"

#include "call/CallPresenceStore.h"
#include "call/CallSession.h"
#include "call/DeviceSettings.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "ui/bubbles/FloatingLayout.h"
#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

#include <algorithm>

BubbleClusterModel::BubbleClusterModel(QObject *parent)
    : QObject(parent)
{
    m_unmount.setSingleShot(true);
    m_unmount.setInterval(kChromeLinger);
    connect(&m_unmount, &QTimer::timeout, this, [this] {
        // setStartsRevealed() can mark the panel hovered without stopping a running timer, so the
        // hover state is checked again before unmounting.
        if (!m_isHovered && m_isChromeMounted) {
            m_isChromeMounted = false;
            emit hoverChanged();
        }
    });
    // The rows are built with the current localization, so a change of language has to build them
    // again.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &BubbleClusterModel::rebuild);
}

void BubbleClusterModel::setSession(CallSession *session)
{
    if (m_session == session) {
        return;
    }
    // The old session's connections go first; otherwise its signals would go on rebuilding a row
    // that now belongs to another session.
    disconnectAll(m_connections);
    m_session = session;
    if (session) {
        const auto rebuildRow = [this] { rebuild(); };
        const auto status = [this] { emit statusChanged(); };
        m_connections = {
            connect(session->roster(), &CallRoster::participantsChanged, this, rebuildRow),
            connect(session->roster(), &CallRoster::screenSharesChanged, this, rebuildRow),
            connect(session->cameraEffects(), &CallCameraEffects::ownTransientLabelChanged, this, rebuildRow),
            connect(session->presence(), &CallPresenceStore::raisedHandsChanged, this, rebuildRow),
            connect(session->presence(), &CallPresenceStore::reactionsChanged, this, rebuildRow),
            connect(&session->ownMedia()->deviceSettings(), &DeviceSettings::isMirroredChanged, this, rebuildRow),
            connect(session, &CallSession::stateChanged, this, status),
            connect(session, &CallSession::isRejoiningChanged, this, status),
        };
        // There may be no coordinator; the status then depends on the call state alone.
        if (SmartRoomAudioCoordinator *roomAudio = session->roomAudio().coordinator()) {
            m_connections.append(connect(roomAudio, &SmartRoomAudioCoordinator::warningChanged, this, status));
        }
    }
    emit sessionChanged();
    emit statusChanged();
    rebuild();
}

void BubbleClusterModel::setWidth(qreal width)
{
    if (m_width != width) {
        m_width = width;
        rebuild();
    }
}

void BubbleClusterModel::setHeight(qreal height)
{
    if (m_height != height) {
        m_height = height;
        rebuild();
    }
}

// Turning this on shows the controls as if the pointer were inside. Turning it off leaves them as
// they are; setHovered(false) is what starts their removal.
void BubbleClusterModel::setStartsRevealed(bool startsRevealed)
{
    if (m_startsRevealed == startsRevealed) {
        return;
    }
    m_startsRevealed = startsRevealed;
    if (startsRevealed) {
        m_isHovered = true;
        m_isChromeMounted = true;
    }
    emit hoverChanged();
}

void BubbleClusterModel::rebuild()
{
    // The full row comes first, because maximumOffset() and the visible range below are counted
    // from it.
    m_row = m_session ? FloatingTileItem::row(m_session->roster()->participants(), m_session->roster()->screenShares())
                      : QList<FloatingTileItem> {};
    // Tiles leaving while the last page shows pull the row back, so it
    // stays full.
    m_offset = std::min(m_offset, maximumOffset());
    QList<FloatingTileRow> rows;
    if (m_session) {
        const int first = offset();
        // The range is cut at the row's end: with 7 tiles, 3 visible and an offset of 4, tiles 4
        // to 6 are shown.
        const int end = std::min(tileCount(), first + visibleCount());
        const Localization &l = ViewLocalization::shared()->source();
        for (int i = first; i < end; ++i) {
            rows.append(FloatingTileRow::of(m_row[i], *m_session, l));
        }
    }
    m_tiles.setRows(rows);
    emit layoutChanged();
}

int BubbleClusterModel::visibleCount() const
{
    return FloatingLayout::visibleCount(tileCount(), m_width, m_height);
}

int BubbleClusterModel::maximumOffset() const
{
    return std::max(tileCount() - visibleCount(), 0);
}

// With no room for even one tile the offset reads as 0, but m_offset itself is kept, so the row
// can return to its place when the panel grows.
int BubbleClusterModel::offset() const
{
    return visibleCount() >= 1 ? std::clamp(m_offset, 0, maximumOffset()) : 0;
}

void BubbleClusterModel::setOffset(int offset)
{
    if (m_offset != offset) {
        m_offset = offset;
        rebuild();
    }
}

// Moves by one tile, not by a screenful, and starts from the clamped offset() rather than the
// stored one.
void BubbleClusterModel::previousPage()
{
    setOffset(std::max(offset() - 1, 0));
}

void BubbleClusterModel::nextPage()
{
    setOffset(std::min(offset() + 1, maximumOffset()));
}

qreal BubbleClusterModel::scale() const
{
    return FloatingLayout::scale(m_height);
}

qreal BubbleClusterModel::tileSize() const
{
    return FloatingLayout::kBaseTile * scale();
}

qreal BubbleClusterModel::gap() const
{
    return FloatingLayout::kBaseGap * scale();
}

// Counts the tiles now shown, not the whole row, so it follows m_tiles and is right only after
// rebuild() has set the rows.
qreal BubbleClusterModel::contentWidth() const
{
    return FloatingLayout::contentWidth(int(m_tiles.rows().size()), scale());
}

// A row that overflows starts at the fixed inset. One that fits is centred, but never closer to
// the edge than the inset: 300 of tiles in a width of 400 start at 50 if the inset is smaller.
qreal BubbleClusterModel::rowStart() const
{
    if (maximumOffset() != 0) {
        return FloatingLayout::kRowInset;
    }
    return std::max((m_width - contentWidth()) / 2, FloatingLayout::kRowInset);
}

qreal BubbleClusterModel::rowEnd() const
{
    return rowStart() + contentWidth();
}

qreal BubbleClusterModel::leaveButtonLeft() const
{
    return std::max(rowStart() - kControlsOutset, 0.0);
}

// A margin from the panel's right edge, not an x position: with a width of 400 and a row ending at
// 350 it is 400 - 350 - 14 = 36.
qreal BubbleClusterModel::topPillRight() const
{
    return std::max(m_width - rowEnd() - kControlsOutset, 0.0);
}

qreal BubbleClusterModel::pagerRight() const
{
    return std::max(m_width - rowEnd() - kControlsOutset - FloatingLayout::kPagerSlot, 0.0);
}

// The tiles' vertical middle less half the pager's height, which centres the pager on the row.
qreal BubbleClusterModel::pagerTop() const
{
    return tileSize() * 0.5 + kRowTop - kPagerHalfHeight;
}

// How far the row's middle lies from the panel's: 0 for a centred row, negative when it sits to
// the left.
qreal BubbleClusterModel::bottomPillShift() const
{
    return (rowStart() + rowEnd()) / 2 - m_width / 2;
}

qreal BubbleClusterModel::topPillMargin(qreal leaveWidth, qreal pillWidth) const
{
    // Outside the row's end as far as room allows; in a narrow panel it moves
    // right until the leave button fits left of it.
    const qreal widest = m_width - pillWidth - leaveWidth - kControlsSpacing;
    return std::max(0.0, std::min(topPillRight(), widest));
}

qreal BubbleClusterModel::leaveButtonX(qreal leaveWidth, qreal pillWidth) const
{
    // Worked out from the margin topPillMargin() gives for the same two widths, so both controls
    // agree on where the pill starts. In a panel too narrow for both, the button stops at 0.
    const qreal pillLeft = m_width - topPillMargin(leaveWidth, pillWidth) - pillWidth;
    return std::max(0.0, std::min(leaveButtonLeft(), pillLeft - kControlsSpacing - leaveWidth));
}

QPointF BubbleClusterModel::leavePlace(qreal leaveSide, qreal topPillWidth, qreal bottomPillWidth,
                                       qreal bottomPillHeight) const
{
    // bottomPillX() gets the button's side, so the pill has already moved right if it could. A
    // negative result means there is still no room beside it.
    const qreal besideBottomPill
        = std::min(leaveButtonLeft(), bottomPillX(bottomPillWidth, leaveSide) - kControlsSpacing - leaveSide);
    if (besideBottomPill >= 0) {
        // Puts the button's centre level with the pill's: with a height of 200, a pill 30 high and
        // a button of 40, y is 200 - 10 - 35 = 155, and both centres lie at 175.
        return {besideBottomPill, m_height - kBottomPillMargin - (bottomPillHeight + leaveSide) / 2};
    }
    // Where the panel's edge leaves no room left of the status chips, the
    // button keeps its place and the chips make way (statusRowDrop).
    const qreal clearOfStatusChips = rowStart() - kStatusChipOverhang - kStatusChipClearance - leaveSide;
    const qreal x = leaveButtonX(leaveSide, topPillWidth);
    return {clearOfStatusChips >= 0 ? std::min(x, clearOfStatusChips) : x, kControlsTop};
}

qreal BubbleClusterModel::statusRowDrop(QPointF leavePlace, qreal leaveSide) const
{
    const qreal chipsLeft = rowStart() - kStatusChipOverhang;
    const qreal chipsTop = kRowTop - kStatusChipOverhang;
    // A button whose top is at or below the middle of the tiles is taken to be clear of the chips,
    // which sit at the row's top.
    const bool isLevelWithChips = leavePlace.y() < kRowTop + tileSize() / 2;
    if (!isLevelWithChips || leavePlace.x() + leaveSide + kStatusChipClearance <= chipsLeft) {
        return 0;
    }
    // For a button of 36 at y 14, the chips' top at 38 has to move to 14 + 36 + 6 = 56, a drop of
    // 18.
    return std::max(0.0, leavePlace.y() + leaveSide + kStatusChipClearance - chipsTop);
}

qreal BubbleClusterModel::bottomPillX(qreal pillWidth, qreal leaveSide) const
{
    // Centred under the row, but never cut off by the panel's edges: in the
    // narrowest panels the row sits left of centre and the pill is wider.
    // Where the leave button would not fit at its left, the pill moves right
    // to make room, when the panel is wide enough for both.
    const qreal centred = (m_width - pillWidth) / 2 + bottomPillShift();
    const qreal rightmost = m_width - pillWidth;
    // Room for the outset, the button and the spacing. For a button of 36 that is 62, so in a
    // width of 300 a pill of 200 centred at 50 moves to 62, within its rightmost 100.
    const qreal clearOfLeave = leaveSide > 0 ? kControlsOutset + leaveSide + kControlsSpacing : 0;
    const qreal wanted = clearOfLeave <= rightmost ? std::max(centred, clearOfLeave) : centred;
    // The outer limit wins last: a pill wider than the panel starts at 0 and runs over on the
    // right only.
    return std::max(0.0, std::min(wanted, rightmost));
}

BubbleClusterModel::Status BubbleClusterModel::status() const
{
    if (!m_session) {
        return Status::none;
    }
    // Reconnecting outranks the room notice, so a warning raised meanwhile shows once the call is
    // back, if it still stands.
    if (m_session->state().kind() == CallState::Kind::reconnecting) {
        return Status::reconnecting;
    }
    SmartRoomAudioCoordinator *roomAudio = m_session->roomAudio().coordinator();
    return roomAudio && roomAudio->warning() ? Status::sameRoomNotice : Status::none;
}

bool BubbleClusterModel::isRejoining() const
{
    return m_session && m_session->isRejoining();
}

void BubbleClusterModel::setHovered(bool isHovered)
{
    // Coming back within the linger time cancels the pending unmount, so the controls stay without
    // a flicker.
    if (isHovered) {
        m_unmount.stop();
    }
    const bool mounts = isHovered && !m_isChromeMounted;
    // A repeated leave returns here and does not restart the timer, so the linger runs from the
    // first one.
    if (m_isHovered == isHovered && !mounts) {
        return;
    }
    m_isHovered = isHovered;
    // Leaving never clears the mounted flag here; only the timer does.
    m_isChromeMounted = m_isChromeMounted || isHovered;
    if (!isHovered) {
        m_unmount.start();
    }
    emit hoverChanged();
}
