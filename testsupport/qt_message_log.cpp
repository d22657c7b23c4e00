#include "qt_message_log.h"

#include <cassert>

namespace qvg::testing {

namespace {
// One log at a time: Qt has one handler for the whole process.
QtMessageLog* active = nullptr;
}  // namespace

QtMessageLog::QtMessageLog() {
  assert(active == nullptr);
  active = this;
  _previous = qInstallMessageHandler(&QtMessageLog::_record);
}

QtMessageLog::~QtMessageLog() {
  qInstallMessageHandler(_previous);
  active = nullptr;
}

void QtMessageLog::_record(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (active != nullptr) active->_messages.push_back(message);
}

}  // namespace qvg::testing
