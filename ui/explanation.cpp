#include "explanation.h"

#include <QTextDocument>
#include <QWidget>

namespace qvg {

void set_explanation(QWidget* widget, const QString& text) {
  // A tooltip is shown as rich text when it looks like markup; such a text
  // goes in escaped, so that it shows exactly as it reads.
  widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text);
  widget->setAccessibleDescription(text);
}

}  // namespace qvg
