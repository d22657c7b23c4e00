#include "explanation.h"

#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "screenful.h"

namespace qvg {

void set_explanation(QWidget* widget, const QString& whole) {
  // No more than a screen of the tooltip can show is laid out, or read out.
  const QString text = fit_to_screen(whole, *widget, QToolTip::font());
  // A tooltip is shown as rich text when it looks like markup; such a text
  // goes in escaped, so that it shows exactly as it reads.
  widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text);
  widget->setAccessibleDescription(text);
}

}  // namespace qvg
