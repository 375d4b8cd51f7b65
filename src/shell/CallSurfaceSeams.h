#pragma once

// What the shell asks of the floating panel of participant bubbles when it
// shows and hides call surfaces.
class FloatingPanelSurface
{
public:
    virtual ~FloatingPanelSurface() = default;

    virtual bool isVisible() const = 0;
    // Puts a hidden panel back where it was, orders it front over every
    // application, keeps it on a visible screen and fits it to the party.
    virtual void present() = 0;
    virtual void orderOut() = 0;
};
