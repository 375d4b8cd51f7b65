#pragma once

// Adopted by a window that the user moves by dragging its content: a tile
// that moved the window says so once the drag is over.
class DragEndReporting
{
public:
    virtual ~DragEndReporting() = default;
    virtual void windowDragDidEnd() = 0;

protected:
    DragEndReporting() = default;
    DragEndReporting(const DragEndReporting &) = default;
    DragEndReporting &operator=(const DragEndReporting &) = default;
};
