#pragma once
// The send tab: pick or drop files while the device is online, and watch
// the upload queue send them one at a time (current file, bar, info line).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include "device_client.h"
#include "protocol.h"
#include "run_summary.h"
#include "upload_queue.h"

class QDropEvent;

namespace qvg {

class FlatProgressBar;
class GuiDispatcher;
class ImageLabel;
class SendTabView;
class TextLabel;

class SendTabFrame final : public QWidget {
  Q_OBJECT

 public:
  // The open-file dialog: the chosen paths in the dialog's order, none when
  // cancelled.
  using FileChooser = std::function<QStringList(QWidget* parent, const QString& title)>;

  // What the tab's tests put in place of the real thing; each field's
  // default is what the program uses.
  struct Seams {
    std::uint16_t http_port = HTTP_PORT;  // where the device's HTTP interface listens
    FileChooser choose_files{};           // empty: the platform's dialog
  };

  // Registers the drop zone when `dnd_available`, decided once for the
  // program. Throws RequiredPictureError when one of the tab's pictures
  // can't be loaded.
  SendTabFrame(QWidget* master,
               std::function<void()> on_find,
               std::shared_ptr<GuiDispatcher> dispatcher,
               bool dnd_available = false);
  ~SendTabFrame() override;

  SendTabFrame(const SendTabFrame&) = delete;
  SendTabFrame& operator=(const SendTabFrame&) = delete;

  // The outcome of a discovery run: online with the device's address, or
  // offline with none.
  void set_online(bool ok, std::optional<std::string> ip);

  // Opens the file dialog and queues the chosen files (online only).
  void pick_files();

  // Queues the paths that name regular files and starts a run when idle.
  void enqueue(const QStringList& files);
  // The same for paths as the system holds them, whose bytes on Linux need
  // not be UTF-8 (a QString can't carry such a name).
  void enqueue_paths(const std::vector<std::filesystem::path>& paths);

  // A word on the info line from outside the tab, until the next one.
  void show_info(const QString& text);

  // The run's results so far, or the last run's, one entry per file: the
  // info line's explanation.
  const QStringList& results() const { return _results; }

  bool upload_running() const;

  // The upload run as the desktop hears of it (files, results, its end);
  // upload_run_changed tells of each change.
  const UploadRun& upload_run() const { return _run; }

  // The display the upload worker writes through; shared so that a worker
  // that outlives the tab still holds something valid.
  std::shared_ptr<UploadView> upload_view() const;

  void set_seams_for_tests(Seams seams);

 signals:
  void upload_run_changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class SendTabView;

  void _on_drop(QDropEvent* event);
  Endpoint _run_endpoint() const;
  void _show_offline_message();

  // Written only by the upload view, on the GUI thread.
  void _set_current_file(const QString& base_name);
  void _set_progress(double percent);
  void _set_info(const QString& text);
  void _set_result(const QString& line, const QString& entry);
  void _redraw();
  void _show_done();

  std::optional<std::string> _vardek_ip;
  bool _online = false;
  std::function<void()> _on_find;

  TextLabel* title = nullptr;
  QPixmap btn_pick_img;
  ImageLabel* btn_pick = nullptr;
  QPixmap btn_find_img;
  ImageLabel* btn_find = nullptr;
  QWidget* drop_wrap = nullptr;
  QPixmap drop_img;
  ImageLabel* drop = nullptr;
  TextLabel* lbl_cur = nullptr;
  TextLabel* cur_lbl = nullptr;
  FlatProgressBar* pb = nullptr;
  TextLabel* info_lbl = nullptr;

  Seams _seams;
  std::shared_ptr<SendTabView> _view;
  std::shared_ptr<UploadQueue> _uploads;  // the queue and _worker_running; starts the worker
  // "Done." takes the last file's result line off the info line at once;
  // they stay here, and in its explanation, until the next run starts.
  QStringList _results;
  UploadRun _run;
};

// "Vardek offline – click “Find VARDEK” first."
QString send_offline_message();

}  // namespace qvg
