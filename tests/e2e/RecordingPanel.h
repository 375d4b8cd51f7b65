#pragma once

#include "shell/CallSurfaceSeams.h"

// Stands in for the floating panel: it only remembers whether it shows.
class RecordingPanel : public FloatingPanelSurface
{
public:
    bool isVisible() const override { return visible; }
    void present() override { visible = true; }
    void orderOut() override { visible = false; }

    bool visible = false;
};
