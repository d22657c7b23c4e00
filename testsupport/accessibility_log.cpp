/*
 * Records Qt's accessibility events in the one log that is alive. Qt's update handler is a plain
 * function pointer with no room for an object, so the constructor leaves the log in `current`,
 * where _record finds it; the destructor switches events off before it clears that pointer.
 */
#include "accessibility_log.h"

#include <stdexcept>

#include <QGuiApplication>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

namespace qvg::testing {

namespace {

AccessibilityLog* current = nullptr;

// Qt sends events only while a platform's accessibility is active, which a
// screen reader makes it on a desktop; there is no public switch.
void set_active(bool active) {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  QPlatformAccessibility* accessibility = integration != nullptr ? integration->accessibility() : nullptr;
  if (accessibility == nullptr) throw std::runtime_error("this Qt platform has no accessibility");
  accessibility->setActive(active);
}

}  // namespace

AccessibilityLog::AccessibilityLog() {
  // Thrown before anything is changed, so the log already alive keeps recording.
  if (current != nullptr) throw std::logic_error("one AccessibilityLog at a time");
  current = this;
  QAccessible::installUpdateHandler(&AccessibilityLog::_record);
  set_active(true);
}

AccessibilityLog::~AccessibilityLog() {
  set_active(false);
  QAccessible::installUpdateHandler(nullptr);
  current = nullptr;
}

void AccessibilityLog::_record(QAccessibleEvent* event) {
  if (current == nullptr) return;
  QAccessibleInterface* iface = event->accessibleInterface();
  AccessibilityEntry entry{event->object(), event->type(), {}, {}};
  // An object without an interface is still recorded, with empty texts.
  if (iface != nullptr) {
    entry.name = iface->text(QAccessible::Name);
    entry.description = iface->text(QAccessible::Description);
  }
  current->_entries.push_back(entry);
  // The hook gets the local entry, not the one in the list, so it stays valid if the hook clears
  // the log or sets off further events.
  if (current->_hook) current->_hook(entry);
}

// A destroyed object's entries hold a null pointer and no longer match its old address.
QStringList AccessibilityLog::names(const QObject* object, QAccessible::Event type) const {
  QStringList found;
  for (const AccessibilityEntry& entry : _entries)
    if (entry.object == object && entry.type == type) found << entry.name;
  return found;
}

QStringList AccessibilityLog::descriptions(const QObject* object, QAccessible::Event type) const {
  QStringList found;
  for (const AccessibilityEntry& entry : _entries)
    if (entry.object == object && entry.type == type) found << entry.description;
  return found;
}

}  // namespace qvg::testing
