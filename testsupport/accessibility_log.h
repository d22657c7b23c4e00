#pragma once
// Accessibility as a screen reader has it: while an AccessibilityLog lives,
// Qt's accessibility is on for the process (offscreen too) and every event
// it sends is recorded, with what the object said of itself at that moment.

#include <functional>
#include <vector>

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "non_copyable.h"

namespace qvg::testing {

struct AccessibilityEntry {
  QPointer<QObject> object;
  QAccessible::Event type;
  QString name;         // the object's accessible name when the event came
  QString description;  // and its description
};

class AccessibilityLog final : private NonCopyable {
 public:
  AccessibilityLog();
  ~AccessibilityLog();

  // Runs for each event as it is sent, after it is recorded: where a test
  // acts at a known point, e.g. inside a worker's hand-off.
  void set_hook(std::function<void(const AccessibilityEntry&)> hook) { _hook = std::move(hook); }

  // GUI thread only, as Qt sends them.
  const std::vector<AccessibilityEntry>& entries() const { return _entries; }
  void clear() { _entries.clear(); }
  // The names `object` had at events of `type`, in order.
  QStringList names(const QObject* object, QAccessible::Event type) const;
  QStringList descriptions(const QObject* object, QAccessible::Event type) const;

 private:
  static void _record(QAccessibleEvent* event);

  std::vector<AccessibilityEntry> _entries;
  std::function<void(const AccessibilityEntry&)> _hook;
};

}  // namespace qvg::testing
