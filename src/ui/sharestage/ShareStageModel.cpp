/*
 * Turns the roster's screen shares, the pinned index and the stage size into everything the stage
 * displays. Each trigger, whether a new session, a roster signal, a resize or a change of
 * localization, leads to rebuild(), which computes a complete Stage through the static stage(),
 * stores it, passes its tiles to the list model and announces the change. User actions do not
 * touch the stored stage: activate() and backToGrid() write the pin to the roster, and the result
 * comes back through its signals. Tiles, roster shares and layout rectangles are matched by index,
 * so their order must agree.
 */
#include "ui/sharestage/ShareStageModel.h"
#include "ui/kit/Connections.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "share/ShareStageLayout.h"
#include "ui/kit/ViewLocalization.h"

#include <algorithm>

namespace {

ShareTileRole roleAt(qsizetype index, std::optional<qsizetype> pinnedIndex)
{
    // With three shares and index 1 pinned, the roles are thumbnail, spotlit, thumbnail; with no
    // pin all three are grid.
    if (!pinnedIndex) {
        return ShareTileRole::grid;
    }
    return *pinnedIndex == index ? ShareTileRole::spotlit : ShareTileRole::thumbnail;
}

QString headlineOf(const QList<ScreenShare> &shares, std::optional<qsizetype> pinnedIndex,
                   const Localization &localization)
{
    const qsizetype count = shares.size();
    // An index outside the list is treated as no pin, so the text falls back to the count: one
    // share names its participant, three give the plural text with 3.
    if (pinnedIndex && *pinnedIndex >= 0 && *pinnedIndex < count) {
        return localization.format(QStringLiteral("room.stage.sharing"), {shares.at(*pinnedIndex).participantName});
    }
    if (count == 1) {
        return localization.format(QStringLiteral("room.stage.sharing"), {shares.first().participantName});
    }
    return localization.format(QStringLiteral("room.stage.multiSharing"), {qint64(count)});
}

QString roleName(ShareTileRole role)
{
    switch (role) {
    case ShareTileRole::grid: return QStringLiteral("grid");
    case ShareTileRole::spotlit: return QStringLiteral("spotlit");
    case ShareTileRole::thumbnail: return QStringLiteral("thumbnail");
    }
    return {};
}

} // namespace

ShareStageModel::ShareStageModel(QObject *parent)
    : QObject(parent)
    , m_tiles(new ShareTileList(this))
{
    // Captions, button labels and the headline are stored as finished text, so a localization
    // change has to build them again.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &ShareStageModel::rebuild);
}

QString ShareStageModel::shareName(const ScreenShare &share, const Localization &localization)
{
    if (share.label.isEmpty()) {
        return share.participantName;
    }
    return localization.format(QStringLiteral("room.stage.shareNamed"), {share.participantName, share.label});
}

ShareStageModel::Stage ShareStageModel::stage(const QList<ScreenShare> &shares, std::optional<qsizetype> pinnedIndex,
                                              QSizeF size, const Localization &localization)
{
    QList<std::optional<QSizeF>> dimensions;
    for (const ScreenShare &share : shares) {
        // Unknown dimensions are appended as an empty optional rather than skipped, which keeps
        // this list in step with the shares.
        dimensions.append(share.dimensions);
    }
    const QList<QRectF> rects = ShareStageLayout::stageRects(size, dimensions, pinnedIndex, kReservedRight);

    Stage stage;
    for (qsizetype index = 0; index < shares.size(); ++index) {
        const ScreenShare &share = shares.at(index);
        const ShareTileRole role = roleAt(index, pinnedIndex);
        const QString name = shareName(share, localization);
        ShareStageTile tile;
        tile.key = share.id;
        tile.participantName = share.participantName;
        tile.role = role;
        // When the layout returns fewer rectangles than there are shares, the remaining tiles keep
        // no rect, and HasRectRole reports false for them.
        if (index < rects.size()) {
            tile.rect = rects.at(index);
        }
        tile.isInFront = role == ShareTileRole::thumbnail;
        // The spotlit tile goes without a caption because the headline already names its
        // participant.
        tile.caption = role == ShareTileRole::spotlit ? QString() : name;
        tile.isButton = role != ShareTileRole::spotlit;
        tile.track = share.track;
        tile.dimensions = share.dimensions;
        tile.buttonLabel
            = localization.format(role == ShareTileRole::grid ? QStringLiteral("room.stage.focusShare")
                                                              : QStringLiteral("room.stage.spotlightShare"),
                                  {name});
        stage.tiles.append(tile);
    }
    // Without this check an empty list would reach the plural text with a count of 0.
    stage.headline = shares.isEmpty() ? QString() : headlineOf(shares, pinnedIndex, localization);
    // A lone pinned share gets no way back, since a grid of one would offer nothing else to
    // choose.
    stage.showsBackToGrid = pinnedIndex.has_value() && shares.size() >= 2;
    // Set only when both the tile and its rectangle exist, which lets the canvas getters index the
    // tiles without a range check of their own.
    if (pinnedIndex && *pinnedIndex >= 0 && *pinnedIndex < shares.size() && *pinnedIndex < rects.size()) {
        stage.canvasIndex = pinnedIndex;
    }
    // A 1280 by 720 stage puts the rail at x = 1280 - 200 - 9.6 = 1070.4 and y = 16, with a height
    // of 720 - 32 = 688. Below a height of 32 the clamp gives 0 instead of a negative height.
    stage.railRect = QRectF(size.width() - kRailWidth - kRailRightMargin, kRailTop, kRailWidth,
                            std::max(0.0, size.height() - 2 * kRailTop));
    return stage;
}

CallSession *ShareStageModel::session() const
{
    return m_session;
}

void ShareStageModel::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    m_session = session;
    disconnectAll(m_sessionConnections);
    if (session) {
        m_sessionConnections = {
            connect(session->roster(), &CallRoster::screenSharesChanged, this, &ShareStageModel::rebuild),
            connect(session->roster(), &CallRoster::pinnedShareIdChanged, this, &ShareStageModel::rebuild),
        };
    }
    // Handlers of this signal still see the previous session's stage; the new one is announced by
    // stageChanged from the rebuild that follows.
    emit sessionChanged();
    rebuild();
}

void ShareStageModel::setStageSize(QSizeF size)
{
    if (size != m_stageSize) {
        m_stageSize = size;
        emit stageSizeChanged();
        rebuild();
    }
}

QString ShareStageModel::canvasShareId() const
{
    return m_stage.canvasIndex ? m_stage.tiles.at(*m_stage.canvasIndex).key : QString();
}

QSizeF ShareStageModel::canvasShareSize() const
{
    // A default QSizeF counts as empty, which DrawingCanvas takes as an unknown size.
    return m_stage.canvasIndex ? m_stage.tiles.at(*m_stage.canvasIndex).dimensions.value_or(QSizeF()) : QSizeF();
}

QRectF ShareStageModel::canvasRect() const
{
    return m_stage.canvasIndex ? m_stage.tiles.at(*m_stage.canvasIndex).rect.value_or(QRectF()) : QRectF();
}

QVariant ShareTileList::data(const QModelIndex &index, int role) const
{
    const ShareStageTile *found = rowAt(index);
    if (!found) {
        return {};
    }
    const ShareStageTile &tile = *found;
    switch (role) {
    case ShareIdRole: return tile.key;
    case ParticipantNameRole: return tile.participantName;
    // Passed as a QObject pointer so that QML can use it; a track that has been destroyed arrives
    // as null.
    case TrackRole: return QVariant::fromValue(static_cast<QObject *>(tile.track.data()));
    case TileRoleRole: return roleName(tile.role);
    // A missing place also reads as an empty rectangle here, so HasRectRole is what tells the two
    // apart.
    case TileRectRole: return tile.rect.value_or(QRectF());
    case HasRectRole: return tile.rect.has_value();
    case IsInFrontRole: return tile.isInFront;
    case CaptionRole: return tile.caption;
    case ButtonLabelRole: return tile.buttonLabel;
    case IsButtonRole: return tile.isButton;
    default: return {};
    }
}

QHash<int, QByteArray> ShareTileList::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks them without a compile error here.
    return {
        {ShareIdRole, "shareId"},         {ParticipantNameRole, "participantName"},
        {TrackRole, "shareTrack"},        {TileRoleRole, "tileRole"},
        {TileRectRole, "tileRect"},       {HasRectRole, "hasRect"},
        {IsInFrontRole, "isInFront"},     {CaptionRole, "tileCaption"},
        {ButtonLabelRole, "buttonLabel"}, {IsButtonRole, "isButton"},
    };
}

void ShareStageModel::activate(int row)
{
    // The row comes from QML and may be out of range. The spotlit tile is no button, so activating
    // it does nothing.
    if (!m_session || row < 0 || row >= m_stage.tiles.size() || !m_stage.tiles.at(row).isButton) {
        return;
    }
    // The id is copied out first because writing the pin can run rebuild() through
    // pinnedShareIdChanged, which replaces the tiles it came from.
    const QString shareId = m_stage.tiles.at(row).key;
    m_session->roster()->setPinnedShareId(m_session->roster()->pinnedShareId() == shareId ? std::nullopt
                                                                                          : std::optional(shareId));
}

void ShareStageModel::backToGrid()
{
    if (m_session) {
        m_session->roster()->pin(std::nullopt);
    }
}

void ShareStageModel::rebuild()
{
    // Without a session the stage is built from no shares and no pin, which clears the tiles,
    // headline and canvas.
    const QList<ScreenShare> shares = m_session ? m_session->roster()->screenShares() : QList<ScreenShare>();
    const std::optional<qsizetype> pinnedIndex = m_session ? m_session->roster()->pinnedShareIndex() : std::nullopt;
    // The stage is replaced before the rows, so activate(), which looks rows up in it, already
    // agrees with the list when views hear of row changes.
    m_stage = stage(shares, pinnedIndex, m_stageSize, ViewLocalization::shared()->source());
    m_tiles->setRows(m_stage.tiles);
    // The pinned share's picture size changes no tile, yet the canvas reads it.
    emit stageChanged();
}
