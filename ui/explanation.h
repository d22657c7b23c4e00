#pragma once
// A widget's explanation: the tooltip a pointer shows over it and, with the
// same words, the description assistive technology reads for it.

#include <QString>

class QWidget;

namespace qvg {

// `text` as plain text, whatever it holds: it may quote the device. As much
// of it as a screen shows (screenful.h). Empty takes the explanation away.
void set_explanation(QWidget* widget, const QString& text);

}  // namespace qvg
