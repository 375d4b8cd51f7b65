/*
 * Stores the share bubble's label and emits changed() only when the new text differs from the old.
 */
#include "ui/bubbles/FloatingShareActions.h"

void FloatingShareActions::setLabel(const QString &label)
{
    if (label != m_label) {
        m_label = label;
        emit changed();
    }
}
