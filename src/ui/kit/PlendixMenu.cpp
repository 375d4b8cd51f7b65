/*
 * Turns entries, given as values or as JS objects, into a dark menu and routes the user's choices
 * back to their closures. popUp() converts JS entries with itemsFrom(), build() drops the previous
 * menu and its tables, and append() fills the new menu and its submenus, handing out tags. The tag
 * in an action's data is the link from then on: run() finds the closure by it, highlight() the
 * slider row and isDestructive() the marked title. Menu and tables must therefore be replaced
 * together. HostMenu keeps a reference to the host and asks it for colours, so it must not outlive
 * the host.
 */
#include "ui/kit/PlendixMenu.h"

#include "ui/kit/DrawingColor.h"
#include "ui/kit/SymbolCatalog.h"
#include "ui/kit/Tokens.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleOptionMenuItem>
#include <QSvgRenderer>
#include <QWidgetAction>
#include <QtMath>

#include <algorithm>

namespace {

// The menus are as dark as the rest of the application, whatever the desktop's
// own colours.
QPalette darkPalette()
{
    QPalette palette;
    const QColor text = drawingColor(Tokens::Colors::Text::primary);
    const QColor disabled = drawingColor(Tokens::Colors::Text::disabled);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, drawingColor(Tokens::Colors::elevated));
    }
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        // The order matters: setColor() without a group writes every group, the disabled one
        // included, so the disabled colour has to come second.
        palette.setColor(role, text);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    // A slider's readout: quieter than a title, still legible on the menu.
    palette.setColor(QPalette::PlaceholderText, drawingColor(Tokens::Colors::Text::secondary));
    palette.setColor(QPalette::Highlight, drawingColor(Tokens::Colors::hover));
    // The same colour as the menu's background, so a disabled entry does not light up under the
    // pointer.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, drawingColor(Tokens::Colors::elevated));
    palette.setColor(QPalette::Light, drawingColor(Tokens::Colors::hover));
    palette.setColor(QPalette::Mid, drawingColor(Tokens::Colors::hover));
    palette.setColor(QPalette::Dark, drawingColor(Tokens::Colors::surface));
    palette.setColor(QPalette::Shadow, drawingColor(Tokens::Colors::bg));
    return palette;
}

// The desktop style outlines a toggle's tick box in a shade of the menu's own
// colour, which leaves an unticked box all but invisible on a dark menu: the
// box is drawn light here, and a ticked one filled with the accent.
class TickBoxStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Only tick boxes inside a menu are replaced; other primitives, and check boxes on other
        // widgets, go to the base style.
        if (element == PE_IndicatorCheckBox && qobject_cast<const QMenu *>(widget)) {
            drawTickBox(*option, *painter);
        } else {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

private:
    static void drawTickBox(const QStyleOption &option, QPainter &painter)
    {
        const bool isTicked = option.state.testFlag(State_On);
        const bool isEnabled = option.state.testFlag(State_Enabled);
        // The box is a square on the shorter side, centred in the given area: 16 by 20 gives a
        // side of 15.
        const qreal side = std::min(option.rect.width(), option.rect.height()) - 1;
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(option.rect).center());
        const QColor accent = drawingColor(Tokens::Colors::accent);
        const QColor edge = isTicked ? accent : drawingColor(Tokens::Colors::Text::secondary);

        // The painter belongs to the caller, which goes on drawing with it, so pen, brush, opacity
        // and render hint are put back at the end.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled ? 1.0 : 0.4);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(isTicked ? QBrush(accent) : Qt::NoBrush);
        // Half a pixel inwards on each side keeps the 1 px outline, which is centred on its path,
        // inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (isTicked) {
            painter.setPen(
                QPen(drawingColor(Tokens::Colors::Text::primary), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            const QPointF corner = box.topLeft();
            // The three points of the tick are fractions of the side, so it scales with the box;
            // at side 15 the middle one lies at about (6.5, 10.4).
            painter.drawPolyline(QList<QPointF> {corner + QPointF(side * 0.26, side * 0.52),
                                                 corner + QPointF(side * 0.43, side * 0.69),
                                                 corner + QPointF(side * 0.74, side * 0.33)});
        }
        painter.restore();
    }
};

// Draws destructive titles in the host's colour; everything else as the style
// would.
class HostMenu : public QMenu
{
public:
    HostMenu(const PlendixMenuHost &host, const QString &title)
        : QMenu(title)
        , m_host(host)
    {
        setPalette(darkPalette());
        // The menu owns its style, which it drops when it goes.
        auto *style = new TickBoxStyle;
        style->setParent(this);
        setStyle(style);
    }

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        QMenu::initStyleOption(option, action);
        if (m_host.isDestructive(action)) {
            const QColor colour = m_host.titleColour(option->state.testFlag(QStyle::State_Selected));
            // Which of these text roles a style reads for a menu title is the style's choice, so
            // all four get the colour. The option holds its own palette, so the entries around it
            // are not affected.
            option->palette.setColor(QPalette::Text, colour);
            option->palette.setColor(QPalette::ButtonText, colour);
            option->palette.setColor(QPalette::WindowText, colour);
            option->palette.setColor(QPalette::HighlightedText, colour);
        }
    }

private:
    const PlendixMenuHost &m_host;
};

// Draws the symbol into a 32 by 32 pixmap in the primary text colour. An empty SVG gives a null
// icon, and the entry then shows its title alone.
QIcon symbolIcon(const QString &name)
{
    const QByteArray svg = SymbolCatalog::svg(name, drawingColor(Tokens::Colors::Text::primary));
    if (svg.isEmpty()) {
        return {};
    }
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it is cleared before the symbol is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer(svg).render(&painter);
    return QIcon(pixmap);
}

// A missing or null property becomes an empty string; toString() alone would put the word
// "undefined" or "null" in the menu.
QString stringOf(const QJSValue &entry, const char *name)
{
    const QJSValue value = entry.property(QString::fromLatin1(name));
    return value.isUndefined() || value.isNull() ? QString() : value.toString();
}

// The fallback stands in only for a missing property. A null that is present converts to false,
// even where the fallback is true.
bool flagOf(const QJSValue &entry, const char *name, bool fallback)
{
    const QJSValue value = entry.property(QString::fromLatin1(name));
    return value.isUndefined() ? fallback : value.toBool();
}

// Only a real JS number counts: the string "50" gives the fallback.
int numberOf(const QJSValue &entry, const char *name, int fallback)
{
    const QJSValue value = entry.property(QString::fromLatin1(name));
    return value.isNumber() ? value.toInt() : fallback;
}

PlendixMenuItem::Kind kindOf(const QString &name)
{
    using Kind = PlendixMenuItem::Kind;
    static const QHash<QString, Kind> kinds {
        {QStringLiteral("heading"), Kind::heading}, {QStringLiteral("item"), Kind::item},
        {QStringLiteral("toggle"), Kind::toggle},   {QStringLiteral("slider"), Kind::slider},
        {QStringLiteral("submenu"), Kind::submenu}, {QStringLiteral("separator"), Kind::separator},
    };
    // An unknown or absent kind is treated as a plain command.
    return kinds.value(name, Kind::item);
}

// A JS function held for the life of the closure; calling it after its
// engine is gone does nothing.
std::function<void()> callback(const QJSValue &function)
{
    // The empty function returned here is what run() tests for, so an entry without an action can
    // be chosen without effect.
    if (!function.isCallable()) {
        return {};
    }
    return [function]() mutable { function.call(); };
}

} // namespace

PlendixMenuHost::PlendixMenuHost(QObject *parent)
    : QObject(parent)
{
}

PlendixMenuHost::~PlendixMenuHost() = default;

// The host keeps ownership of the returned menu, and the pointer is valid only until the next
// build().
QMenu *PlendixMenuHost::build(const QList<PlendixMenuItem> &items)
{
    // Closing the previous menu first: its closures go with this build.
    m_menu.reset();
    m_actions.clear();
    // These rows were owned by the menu just destroyed, so their pointers must not stay in the
    // table.
    m_sliderRows.clear();
    m_destructiveTitles.clear();
    m_nextTag = 0;

    m_menu = std::make_unique<HostMenu>(*this, QString());
    m_menu->setMinimumWidth(220);
    // Leaving the menu leaves no slider row highlighted.
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] { highlight(nullptr); });
    append(m_menu.get(), items);
    return m_menu.get();
}

// Fills one menu level and calls itself for submenus. The tag counter runs on across levels: a
// command, a submenu holding a toggle and a slider, then another command get 1, 2, 3 and 4.
void PlendixMenuHost::append(QMenu *menu, const QList<PlendixMenuItem> &items)
{
    using Kind = PlendixMenuItem::Kind;
    // Connected for every level, so moving onto an entry in a submenu also updates the slider rows
    // of the other levels.
    connect(menu, &QMenu::hovered, this, &PlendixMenuHost::highlight);
    for (const PlendixMenuItem &item : items) {
        switch (item.kind) {
        case Kind::heading: menu->addSection(shownTitle(item.title)); break;
        case Kind::item:
        case Kind::toggle: {
            QAction *action = menu->addAction(shownTitle(item.title));
            const int tag = nextTagFor(item.action);
            action->setData(tag);
            action->setEnabled(item.isEnabled);
            if (item.kind == Kind::toggle) {
                action->setCheckable(true);
                action->setChecked(item.isOn);
            }
            if (!item.image.isNull()) {
                action->setIcon(QIcon(QPixmap::fromImage(item.image)));
            } else if (!item.systemImage.isEmpty()) {
                action->setIcon(symbolIcon(item.systemImage));
            }
            // The destructive flag is ignored on toggles; only commands enter the table that
            // isDestructive() consults.
            if (item.kind == Kind::item && item.isDestructive) {
                m_destructiveTitles.insert(tag, item.title);
            }
            // The connection captures the tag, not the closure, so the closure lives in m_actions
            // and goes when build() clears it. A toggle's closure is called like a command's,
            // without the new checked state.
            connect(action, &QAction::triggered, this, [this, tag] { run(tag); });
            break;
        }
        case Kind::slider: {
            auto *action = new QWidgetAction(menu);
            auto *row = new PlendixMenuSliderRow(item.slider);
            // The action takes ownership of the row and is itself a child of the menu, so both go
            // when the menu does.
            action->setDefaultWidget(row);
            action->setText(shownTitle(item.slider.accessibilityLabel));
            // The empty closure only reserves a tag by which highlight() and sliderRow() find the
            // row; value changes go through the slider's onChange.
            const int tag = nextTagFor([] {});
            action->setData(tag);
            m_sliderRows.insert(tag, row);
            menu->addAction(action);
            break;
        }
        case Kind::submenu: {
            auto *submenu = new HostMenu(*this, shownTitle(item.title));
            // addMenu() does not take ownership, so the parent is set here. The window flags are
            // passed along because setParent() without them would reset them and make the submenu
            // an embedded child widget instead of a popup.
            submenu->setParent(menu, submenu->windowFlags());
            append(submenu, item.items);
            menu->addMenu(submenu);
            break;
        }
        case Kind::separator: menu->addSeparator(); break;
        }
    }
}

// Counts up before storing, so the first tag is 1 and 0 stays free for actions that carry no data.
int PlendixMenuHost::nextTagFor(std::function<void()> action)
{
    ++m_nextTag;
    m_actions.insert(m_nextTag, std::move(action));
    return m_nextTag;
}

void PlendixMenuHost::run(int tag)
{
    const auto found = m_actions.constFind(tag);
    // An empty closure must be skipped here, since calling an empty std::function throws.
    if (found != m_actions.constEnd() && *found) {
        // A copy: the action may rebuild the menu, which clears the table.
        const std::function<void()> action = *found;
        action();
    }
}

void PlendixMenuHost::highlight(QAction *action)
{
    // No action, or one without data such as a separator, gives 0. No row has that tag, so every
    // row is then switched off.
    const int tag = action ? action->data().toInt() : 0;
    for (auto row = m_sliderRows.cbegin(); row != m_sliderRows.cend(); ++row) {
        row.value()->setHighlighted(row.key() == tag);
    }
}

bool PlendixMenuHost::isDestructive(const QAction *action) const
{
    return action && m_destructiveTitles.contains(action->data().toInt());
}

// Each control character or line separator becomes one space, and each ampersand is doubled so
// that the menu shows it literally: "R&D", a tab and "Lab" become "R&&D Lab".
QString PlendixMenuHost::shownTitle(QString title)
{
    for (QChar &character : title) {
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph) {
            character = QLatin1Char(' ');
        }
    }
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QColor PlendixMenuHost::titleColour(bool highlighted)
{
    return drawingColor(highlighted ? Tokens::Colors::Text::primary : Tokens::Colors::danger);
}

void PlendixMenuHost::popUp(const QJSValue &entries, QQuickItem *anchor, const QString &edge)
{
    // Any edge other than "above", an empty or misspelt one included, opens the menu below.
    popUp(itemsFrom(entries), anchor, edge == QLatin1String("above") ? PlendixMenuEdge::above : PlendixMenuEdge::below);
}

void PlendixMenuHost::popUp(const QList<PlendixMenuItem> &items, QQuickItem *anchor, PlendixMenuEdge edge)
{
    // Without a window there is no screen position to map to. Returning before build() leaves the
    // previous menu and its closures as they were.
    if (!anchor || !anchor->window()) {
        return;
    }
    QMenu *menu = build(items);
    // A select list is at least as wide as its field.
    menu->setMinimumWidth(qMax(menu->minimumWidth(), qCeil(anchor->width())));
    // The size hint is read once the entries are in and the width is set. Opening above, a menu
    // 200 px high starts at y = -206 and so ends 6 px over the anchor; below an anchor 30 px high
    // it starts at 36.
    const QPointF local = edge == PlendixMenuEdge::above ? QPointF(0, -6 - menu->sizeHint().height())
                                                         : QPointF(0, anchor->height() + 6);
    // popup() returns at once while the menu is still open, which is why the host has to hold on
    // to the menu and its closures.
    menu->popup(anchor->mapToGlobal(local).toPoint());
}

QList<PlendixMenuItem> PlendixMenuHost::itemsFrom(const QJSValue &entries)
{
    QList<PlendixMenuItem> items;
    // A value without a length, undefined included, reads as 0 and gives an empty list.
    const int count = entries.property(QStringLiteral("length")).toInt();
    for (int index = 0; index < count; ++index) {
        const QJSValue entry = entries.property(static_cast<quint32>(index));
        PlendixMenuItem item;
        item.kind = kindOf(stringOf(entry, "kind"));
        item.title = stringOf(entry, "title");
        item.systemImage = stringOf(entry, "systemImage");
        item.isEnabled = flagOf(entry, "enabled", true);
        item.isDestructive = flagOf(entry, "destructive", false);
        item.isOn = flagOf(entry, "on", false);
        item.action = callback(entry.property(QStringLiteral("action")));
        if (item.kind == PlendixMenuItem::Kind::submenu) {
            // Nested entries are read only for submenus; an "items" property on another kind is
            // ignored.
            item.items = itemsFrom(entry.property(QStringLiteral("items")));
        }
        if (item.kind == PlendixMenuItem::Kind::slider) {
            PlendixMenuSlider &slider = item.slider;
            slider.label = stringOf(entry, "label");
            slider.accessibilityLabel = stringOf(entry, "accessibilityLabel");
            // The slider's own default values serve as fallbacks, so an entry needs to name only
            // the numbers it changes.
            slider.percent = numberOf(entry, "percent", slider.percent);
            slider.minimumPercent = numberOf(entry, "minimumPercent", slider.minimumPercent);
            slider.maximumPercent = numberOf(entry, "maximumPercent", slider.maximumPercent);
            slider.stepPercent = numberOf(entry, "stepPercent", slider.stepPercent);
            QJSValue valueText = entry.property(QStringLiteral("valueText"));
            // Left unset when it is not a function, in which case the row shows the bare number.
            if (valueText.isCallable()) {
                slider.valueText = [valueText](int value) mutable { return valueText.call({value}).toString(); };
            }
            QJSValue onChange = entry.property(QStringLiteral("onChange"));
            if (onChange.isCallable()) {
                slider.onChange = [onChange](int value) mutable { onChange.call({value}); };
            }
        }
        items.append(item);
    }
    return items;
}
