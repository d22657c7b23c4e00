/*
 * Builds the view changes a test expects and records the ones that a worker really makes, both as
 * the same event values, so that the two lists can be compared directly. The recorder's setters
 * turn their arguments into events with the free builder functions and pass them through one gate,
 * which counts the call, may refuse it, runs the hook and then stores the event. The recorder's
 * state is shared between threads under one mutex.
 */
#include "upload_test_support.h"

#include <algorithm>
#include <sstream>

#include "progress_plan.h"

namespace qvg::testing {

ViewEvent current_file(std::string name) { return {ViewEvent::Kind::current_file, std::move(name), 0, {}}; }
ViewEvent progress(double value) { return {ViewEvent::Kind::progress, {}, value, {}}; }
ViewEvent info(std::string text) { return {ViewEvent::Kind::info, std::move(text), 0, {}}; }
ViewEvent result(std::string line, std::string entry) {
  return {ViewEvent::Kind::result, std::move(line), 0, std::move(entry)};
}
ViewEvent uploaded(const std::string& base_name) { return result("Uploaded: " + base_name, "Uploaded: " + base_name); }
ViewEvent redraw() { return {ViewEvent::Kind::redraw, {}, 0, {}}; }

std::string describe(const std::vector<ViewEvent>& events) {
  std::ostringstream out;
  for (const ViewEvent& event : events) {
    switch (event.kind) {
      case ViewEvent::Kind::current_file:
        out << "  current_file \"" << event.text << "\"\n";
        break;
      // The stream prints six significant digits, so two values that compare unequal can read the
      // same here.
      case ViewEvent::Kind::progress:
        out << "  progress " << event.value << "\n";
        break;
      case ViewEvent::Kind::info:
        out << "  info \"" << event.text << "\"\n";
        break;
      case ViewEvent::Kind::result:
        out << "  result \"" << event.text << "\" entry \"" << event.entry << "\"\n";
        break;
      case ViewEvent::Kind::redraw:
        out << "  redraw\n";
        break;
    }
  }
  return out.str();
}

bool UploadChangeRecorder::set_current_file(const std::string& base_name) { return _record(current_file(base_name)); }
bool UploadChangeRecorder::set_progress(double percent) { return _record(progress(percent)); }
bool UploadChangeRecorder::set_info(const std::string& text) { return _record(info(text)); }
bool UploadChangeRecorder::set_result(const std::string& line, const std::string& entry) {
  return _record(result(line, entry));
}
// The qualifier is needed: inside the class, a plain redraw() would name this member and not the
// event builder.
bool UploadChangeRecorder::redraw() { return _record(testing::redraw()); }

void UploadChangeRecorder::set_hook(Hook hook) {
  std::lock_guard lock(_mutex);
  _hook = std::move(hook);
}

// Refused calls count too, and 0 means never: with 3, two changes are recorded and the third and
// all later ones return false.
void UploadChangeRecorder::go_away_at(std::size_t calls) {
  std::lock_guard lock(_mutex);
  _gone_at = calls;
}

std::vector<ViewEvent> UploadChangeRecorder::events() const {
  std::lock_guard lock(_mutex);
  return _events;
}

std::size_t UploadChangeRecorder::count(const ViewEvent& event) const {
  std::lock_guard lock(_mutex);
  return static_cast<std::size_t>(std::count(_events.begin(), _events.end(), event));
}

bool UploadChangeRecorder::_record(ViewEvent event) {
  Hook hook;
  {
    std::lock_guard lock(_mutex);
    ++_calls;
    if (_gone_at != 0 && _calls >= _gone_at) return false;
    // Copied under the lock, so a hook may call set_hook: the running copy stays alive and the new
    // one serves later changes.
    hook = _hook;
  }
  // The hook runs before the change is recorded, so a test that has seen a
  // change has also seen all its hook did; and outside the lock, because a
  // hook may call into the queue, whose worker is in here.
  if (hook) hook(event);
  std::lock_guard lock(_mutex);
  _events.push_back(std::move(event));
  return true;
}

std::vector<ViewEvent> steps_of(const std::string& base_name, std::int64_t size) {
  std::vector<ViewEvent> events{current_file(base_name), progress(0)};
  for (const std::int64_t sent : progress_points(size)) {
    // The percentages come from the same functions that the worker calls, so exact comparison of
    // the doubles holds.
    events.push_back(progress(progress_percent(sent, size)));
    events.push_back(info(progress_info(sent, size)));
    events.push_back(redraw());
  }
  return events;
}

std::vector<ViewEvent> file_events(const std::string& base_name, std::int64_t size, const ViewEvent& result) {
  std::vector<ViewEvent> events = steps_of(base_name, size);
  events.push_back(result);
  events.push_back(progress(0));
  return events;
}

}  // namespace qvg::testing
