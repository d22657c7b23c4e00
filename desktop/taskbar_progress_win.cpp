// The taskbar button's progress through ITaskbarList3.
#include <windows.h>
#include <shobjidl.h>

#include "windows_shell.h"

namespace qvg {
namespace {

HWND hwnd_of(NativeWindow window) { return reinterpret_cast<HWND>(window); }

class RealTaskbarProgress final : public TaskbarProgress {
 public:
  RealTaskbarProgress() {
    // Qt's windows platform has the GUI thread in a single-threaded
    // apartment already; this only counts one more use of it.
    _com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  ~RealTaskbarProgress() override {
    if (_list != nullptr) _list->Release();
    if (_com) ::CoUninitialize();
  }
  RealTaskbarProgress(const RealTaskbarProgress&) = delete;
  RealTaskbarProgress& operator=(const RealTaskbarProgress&) = delete;

  void show(NativeWindow window, std::uint64_t done, std::uint64_t total) override {
    if (ITaskbarList3* list = _taskbar()) {
      list->SetProgressState(hwnd_of(window), TBPF_NORMAL);
      list->SetProgressValue(hwnd_of(window), done, total);
    }
  }

  void clear(NativeWindow window) override {
    if (ITaskbarList3* list = _taskbar()) list->SetProgressState(hwnd_of(window), TBPF_NOPROGRESS);
  }

 private:
  // Made at the first use, which comes after the button exists.
  ITaskbarList3* _taskbar() {
    if (_list != nullptr || _failed) return _list;
    void* list = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) {
      _failed = true;
      return nullptr;
    }
    _list = static_cast<ITaskbarList3*>(list);
    if (FAILED(_list->HrInit())) {
      _list->Release();
      _list = nullptr;
      _failed = true;
    }
    return _list;
  }

  bool _com = false;
  bool _failed = false;
  ITaskbarList3* _list = nullptr;
};

}  // namespace

std::unique_ptr<TaskbarProgress> real_taskbar_progress() { return std::make_unique<RealTaskbarProgress>(); }

}  // namespace qvg
