// The run's notice as a notification-area balloon (Shell_NotifyIconW with
// NIF_INFO), which Windows 10 and 11 show as a toast under the program's
// AppUserModelID. Its icon is added with the notice and deleted with it.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "identity.h"
#include "wide_text.h"
#include "windows_shell.h"

namespace qvg {
namespace {

constexpr UINT ICON_ID = 1;

// `text` in UTF-16 into `out` of `size` characters with its NUL: a longer
// one is cut, between characters, and ends in "…".
void copy_text(const std::string& text, wchar_t* out, std::size_t size) {
  std::wstring wide = wide_from_utf8(text);
  if (wide.size() >= size) {
    std::size_t keep = size - 2;
    // Not between the two halves of a surrogate pair.
    if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
    wide.resize(keep);
    wide += L'\u2026';
  }
  wide.copy(out, wide.size());
  out[wide.size()] = L'\0';
}

HICON program_icon(int metric_x, int metric_y) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                         L"IDI_ICON1",
                                         IMAGE_ICON,
                                         ::GetSystemMetrics(metric_x),
                                         ::GetSystemMetrics(metric_y),
                                         0));
}

class RealNoticeBalloon final : public NoticeBalloon {
 public:
  ~RealNoticeBalloon() override { remove(); }

  bool available() override { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

  void show(NativeWindow window, const std::string& summary, const std::string& body) override {
    remove();
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = reinterpret_cast<HWND>(window);
    data.uID = ICON_ID;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO;
    data.uCallbackMessage = NOTICE_CALLBACK_MESSAGE;
    _icon = program_icon(SM_CXSMICON, SM_CYSMICON);
    _large_icon = program_icon(SM_CXICON, SM_CYICON);
    data.hIcon = _icon;
    copy_text(PROGRAM_TITLE, data.szTip, std::size(data.szTip));
    // A balloon needs a text: a run whose files all went has only its
    // summary, which is then the text, under no title.
    if (body.empty()) {
      copy_text(summary, data.szInfo, std::size(data.szInfo));
    } else {
      copy_text(summary, data.szInfoTitle, std::size(data.szInfoTitle));
      copy_text(body, data.szInfo, std::size(data.szInfo));
    }
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    data.hBalloonIcon = _large_icon;
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
      _free_icons();
      return;
    }
    _window = data.hWnd;
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }

  void remove() override {
    if (_window != nullptr) {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = _window;
      data.uID = ICON_ID;
      ::Shell_NotifyIconW(NIM_DELETE, &data);
      _window = nullptr;
    }
    _free_icons();
  }

 private:
  void _free_icons() {
    if (_icon != nullptr) ::DestroyIcon(_icon);
    if (_large_icon != nullptr) ::DestroyIcon(_large_icon);
    _icon = _large_icon = nullptr;
  }

  HWND _window = nullptr;
  HICON _icon = nullptr;
  HICON _large_icon = nullptr;
};

}  // namespace

std::unique_ptr<NoticeBalloon> real_notice_balloon() { return std::make_unique<RealNoticeBalloon>(); }

}  // namespace qvg
