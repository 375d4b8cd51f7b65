#pragma once

// Adopted by a window that the user moves by dragging its content: a tile
// that moves the window says so as the drag begins, so whatever else moves
// the window lets go of it, and once the drag is over.
class DragEndReporting
{
public:
    virtual ~DragEndReporting() = default;
    virtual void windowDragWillBegin() = 0;
    virtual void windowDragDidEnd() = 0;

protected:
    DragEndReporting() = default;
    DragEndReporting(const DragEndReporting &) = default;
    DragEndReporting &operator=(const DragEndReporting &) = default;
};
