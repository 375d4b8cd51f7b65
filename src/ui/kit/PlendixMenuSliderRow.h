#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

// A percent slider entry of a native menu. The row moves in steps of 5 within
// 0…200 whatever its range (see snapped()).
struct PlendixMenuSlider
{
    QString label;
    // The spoken name of the row and of its slider, and the menu item's title.
    QString accessibilityLabel;
    int percent = 100;
    int minimumPercent = 0;
    int maximumPercent = 200;
    int stepPercent = 5;
    std::function<QString(int)> valueText;
    std::function<void(int)> onChange;

    // Clamps to 0…200, then takes the nearest multiple of 5.
    static int snapped(int value);
};

// The 220 × 46 row: title and readout on the first line, the slider below.
// Every move puts the snapped value back into the slider, refreshes the
// readout and reports the value, even when it did not change.
class PlendixMenuSliderRow : public QWidget
{
    Q_OBJECT

public:
    explicit PlendixMenuSliderRow(PlendixMenuSlider slider, QWidget *parent = nullptr);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSlider *slider() const { return m_slider; }
    QString readout() const;

private:
    void sliderMoved(int value);
    void updateReadout();

    PlendixMenuSlider m_model;
    QLabel *m_title = nullptr;
    QLabel *m_value = nullptr;
    QSlider *m_slider = nullptr;
    bool m_highlighted = false;
    bool m_snapping = false;
};
