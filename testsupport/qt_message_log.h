#pragma once
// Records every message that reaches Qt's logging (qDebug, qWarning …) while
// it lives, in place of printing it; for tests of what a path leaves unsaid.

#include <QStringList>
#include <QtGlobal>

#include "non_copyable.h"

namespace qvg::testing {

class QtMessageLog final : private NonCopyable {
 public:
  QtMessageLog();
  ~QtMessageLog();

  const QStringList& messages() const { return _messages; }

 private:
  static void _record(QtMsgType type, const QMessageLogContext& context, const QString& message);

  QStringList _messages;
  QtMessageHandler _previous = nullptr;
};

}  // namespace qvg::testing
