/*
 * Fills in menu entries and returns them as plain values, with no state shared between calls. A
 * field that a function does not set keeps PlendixMenuItem's own default. The functions are inline
 * so that several source files can include this header.
 */
#pragma once

#include "ui/kit/PlendixMenu.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

// Menu entries by kind, each with the fields that kind uses.
namespace MenuEntries {

inline PlendixMenuItem heading(const QString &title)
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::heading;
    entry.title = title;
    return entry;
}

inline PlendixMenuItem item(const QString &title, std::function<void()> action, bool isEnabled = true,
                            bool isDestructive = false)
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::item;
    entry.title = title;
    // Taken by value and moved on, which spares a second copy of the callback.
    entry.action = std::move(action);
    entry.isEnabled = isEnabled;
    entry.isDestructive = isDestructive;
    return entry;
}

// isOn is fixed when the entry is built; running the action does not flip it here.
inline PlendixMenuItem toggle(const QString &title, bool isOn, std::function<void()> action, bool isEnabled = true,
                              const QImage &image = {})
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::toggle;
    entry.title = title;
    entry.isOn = isOn;
    entry.action = std::move(action);
    entry.isEnabled = isEnabled;
    entry.image = image;
    return entry;
}

inline PlendixMenuItem slider(PlendixMenuSlider slider)
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::slider;
    // Inside this function, slider means the parameter, not the function.
    entry.slider = std::move(slider);
    return entry;
}

inline PlendixMenuItem submenu(const QString &title, QList<PlendixMenuItem> items)
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::submenu;
    entry.title = title;
    // The entry owns its nested entries, so the caller's list need not outlive it.
    entry.items = std::move(items);
    return entry;
}

inline PlendixMenuItem separator()
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::separator;
    return entry;
}

} // namespace MenuEntries
