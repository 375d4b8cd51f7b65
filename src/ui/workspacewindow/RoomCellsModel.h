#pragma once

#include "service/Room.h"
#include "ui/kit/KeyedRowsModel.h"
#include "ui/workspacewindow/RoomPager.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// One person shown on a room card.
struct RoomOccupant
{
    QString id;
    QString name;
    // None: the avatar shows its monogram.
    std::optional<QUrl> avatarURL;

    bool operator==(const RoomOccupant &) const = default;
};

// One cell of the rooms overview: a room card, or the create card that is
// always the last cell of all.
struct RoomCell
{
    static inline const QString kCreateKey = QStringLiteral("create-room");

    QString key;
    bool isCreate = false;
    Room room;
    // Locked as presence reports it or as the room itself says, or knocked on.
    bool isLocked = false;
    bool isKnocking = false;
    // The lock badge's text: the knock state's, or "locked" without one.
    QString lockText;
    QList<RoomOccupant> occupants;
    QString accessibilityLabel;
    // None without a workspace slug.
    std::optional<QString> shareLink;
    // The options menu: {kind: "item" | "separator", title, command}.
    QVariantList menu;

    bool operator==(const RoomCell &) const = default;
};

// The cells of the overview's current page, and its pager. The stored page
// outlives changes of the room list; the page shown is clamped to it.
class RoomCellsModel : public KeyedRowsModel<RoomCell>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace screen owns its room cells.")
    Q_PROPERTY(int currentPage READ currentPage NOTIFY pagesChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pagesChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY pagesChanged)
    Q_PROPERTY(bool showsAddRoom READ showsAddRoom NOTIFY pagesChanged)
    Q_PROPERTY(int fullestPageCells READ fullestPageCells NOTIFY pagesChanged)
    Q_PROPERTY(bool showsKnock READ showsKnock NOTIFY pagesChanged)

public:
    static constexpr int kShownOccupants = 5;

    enum CellRole {
        KeyRole = Qt::UserRole + 1,
        IsCreateRole,
        RoomIdRole,
        NameRole,
        IsPinnedRole,
        IsInstantRole,
        IsLockedRole,
        IsKnockingRole,
        LockTextRole,
        OccupantsRole,
        OverflowCountRole,
        AccessibilityLabelRole,
        MenuRole,
    };

    using KeyedRowsModel::KeyedRowsModel;

    // Every room's cell, in display order; the create cell is added here.
    void setRoomCells(const QList<RoomCell> &cells);
    const QList<RoomCell> &roomCells() const { return m_roomCells; }
    std::optional<RoomCell> roomCell(const QString &roomId) const;

    int storedPage() const { return m_page; }
    int currentPage() const { return RoomPager::currentPage(m_page, roomCount()); }
    int pageCount() const { return RoomPager::pageCount(roomCount()); }
    bool canGoBack() const { return currentPage() > 0; }
    bool canGoForward() const { return currentPage() < pageCount() - 1; }
    bool showsAddRoom() const { return RoomPager::showsAddRoom(roomCount()); }
    int fullestPageCells() const { return RoomPager::fullestPageCells(roomCount()); }
    // A card of this page shows a knock, with its badge and stop button.
    bool showsKnock() const;

    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void pagesChanged();

private:
    int roomCount() const { return int(m_roomCells.size()); }
    void showPage(int page);
    void fillPage();

    QList<RoomCell> m_roomCells;
    int m_page = 0;
};
