/*
 * Sets Fusion for the whole application, unless it is already active: setting a style repolishes
 * existing widgets.
 */
#include "program_style.h"

#include <QApplication>
#include <QString>
#include <QStyle>

namespace qvg {

void select_program_style() {
  const QString theme = QStringLiteral("fusion");
  if (QApplication::style() == nullptr || QApplication::style()->name() != theme) QApplication::setStyle(theme);
}

}  // namespace qvg
