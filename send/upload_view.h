#pragma once
// What the upload worker shows, and nothing else: the send tab implements it
// over the GUI-thread dispatcher, tests with a recording fake.

#include <string>

namespace qvg {

// The info line after every run.
inline constexpr char DONE_TEXT[] = "Done.";

class UploadView {
 public:
  virtual ~UploadView() = default;

  // Each call is applied before it returns. False means the display is gone
  // (the window has closed): the worker then ends its run quietly.
  // Texts are UTF-8, the file's base name too, as shown_text shows it.
  virtual bool set_current_file(const std::string& base_name) = 0;
  virtual bool set_progress(double percent) = 0;
  virtual bool set_info(const std::string& text) = 0;
  // A file's result line: shown on the info line as set_info shows a text,
  // and kept as `entry` in the list of the run's results.
  virtual bool set_result(const std::string& line, const std::string& entry) = 0;
  // Carries out pending redraws at once, so the screen keeps up with the bar.
  virtual bool redraw() = 0;
  // The run's last change: "Done." on the info line, shown as set_info
  // shows a text. A view that follows whole runs learns here that one ended.
  virtual bool show_done() { return set_info(DONE_TEXT); }

 protected:
  UploadView() = default;
  UploadView(const UploadView&) = default;
  UploadView& operator=(const UploadView&) = default;
};

}  // namespace qvg
