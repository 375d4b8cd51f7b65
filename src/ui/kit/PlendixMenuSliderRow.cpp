/*
 * Lays out a title, a readout and a slider as one menu row, and reports moves in steps of 5. A
 * move arrives in sliderMoved(), which snaps the value, puts it back on the slider, refreshes the
 * readout and then calls onChange.
 */
#include "ui/kit/PlendixMenuSliderRow.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

// Limits the value to 0 to 200, then rounds to the nearest multiple of 5: 47 gives 45, 48 gives 50
// and 250 gives 200.
int PlendixMenuSlider::snapped(int value)
{
    const int clamped = std::clamp(value, 0, 200);
    return static_cast<int>(std::lround(clamped / 5.0)) * 5;
}

PlendixMenuSliderRow::PlendixMenuSliderRow(PlendixMenuSlider slider, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(slider))
    , m_title(new QLabel(m_model.label, this))
    , m_value(new QLabel(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
{
    setFixedSize(220, 46);
    // Without this the background role chosen in setHighlighted() would not be painted.
    setAutoFillBackground(true);
    m_title->setTextFormat(Qt::PlainText);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_slider->setRange(m_model.minimumPercent, m_model.maximumPercent);
    // Range and value are set before the signal is connected, so building a row does not call
    // onChange.
    m_slider->setValue(m_model.percent);
    m_slider->setTracking(true);
    connect(m_slider, &QSlider::valueChanged, this, &PlendixMenuSliderRow::sliderMoved);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(21, 6, 12, 4);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(4);
    layout->addWidget(m_title, 0, 0);
    layout->addWidget(m_value, 0, 1);
    layout->addWidget(m_slider, 1, 0, 1, 2);

    updateReadout();
    setAccessibleName(m_model.accessibilityLabel);
    m_slider->setAccessibleName(m_model.accessibilityLabel);
    setHighlighted(false);
}

void PlendixMenuSliderRow::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setBackgroundRole(highlighted ? QPalette::Highlight : QPalette::Window);
    const QPalette::ColorRole text = highlighted ? QPalette::HighlightedText : QPalette::WindowText;
    m_title->setForegroundRole(text);
    m_value->setForegroundRole(highlighted ? QPalette::HighlightedText : QPalette::PlaceholderText);
}

QString PlendixMenuSliderRow::readout() const
{
    return m_value->text();
}

void PlendixMenuSliderRow::sliderMoved(int value)
{
    // Putting the snapped value back moves the slider again; that echo is
    // not a move of the user's.
    if (m_snapping) {
        return;
    }
    const int snapped = PlendixMenuSlider::snapped(value);
    m_snapping = true;
    m_slider->setValue(snapped);
    m_snapping = false;
    updateReadout();
    if (m_model.onChange) {
        // The same value can be reported again: moving from 50 to 51 snaps back and calls this
        // with 50.
        m_model.onChange(snapped);
    }
}

void PlendixMenuSliderRow::updateReadout()
{
    const QString text = m_model.valueText ? m_model.valueText(m_slider->value()) : QString::number(m_slider->value());
    m_value->setText(text);
    // Assistive technology gets the same text as the visible readout, not just the slider's
    // number.
    m_slider->setAccessibleDescription(text);
}
