// The upload request against the simulated device, whose multipart parser is
// the HTTP library's own: the form's names, the bytes (straight from the file
// and read through the buffer), files that cannot be sent, time-outs that
// never cut off a transfer that keeps moving, a file changed after its
// bytes were handed over or that reads as no file of its size, and a peer
// that ends the connection mid-upload, which must not end the process.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "case_name.h"
#include "device_client.h"
#include "files.h"
#include "holding_peer.h"
#include "http_exchange.h"
#include "non_copyable.h"
#include "pipe_signal.h"
#include "refusing_port.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "sockets.h"
#include "special_files.h"
#include "system_message.h"
#include "upload_form.h"
#include "utf8_path.h"
#include "wait.h"

namespace qvg::sim {
void PrintTo(SimConfig::FormReader reader, std::ostream* out) {
  *out << (reader == SimConfig::FormReader::library ? "library reader" : "streaming reader");
}
}  // namespace qvg::sim

namespace qvg {
namespace {

using Kind = CallResult::Kind;
using Reader = sim::SimConfig::FormReader;

sim::SimConfig reading_with(Reader reader, bool keep = true) {
  sim::SimConfig config;
  config.form_reader = reader;
  config.keep_uploads = keep;
  return config;
}

std::string reader_name(Reader reader) { return reader == Reader::library ? "library" : "streaming"; }

class Upload : public ::testing::Test {
 protected:
  // `keep`: whether the device stores uploads, which it can do only under a
  // name this system's file systems can hold.
  explicit Upload(Reader reader = Reader::library, bool keep = true) : sim(reading_with(reader, keep)) {}

  std::filesystem::path local_file(const std::string& bytes) {
    const auto path = _local.path() / "local.bin";
    testing::write_file(path, bytes);
    return path;
  }

  // The one upload the device received, checked for the form's fixed parts.
  sim::ReceivedRequest only_upload() {
    const auto requests = sim->requests();
    EXPECT_EQ(requests.size(), 1U);
    if (requests.empty()) return {};
    const sim::ReceivedRequest& upload = requests[0];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.path, UPLOAD_PATH);
    EXPECT_TRUE(upload.headers.count("content-length") == 1);
    const std::string type = upload.headers.count("content-type") ? upload.headers.at("content-type") : "";
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_EQ(type.rfind(prefix, 0), 0U) << type;
    EXPECT_LE(type.size() - prefix.size(), 70U) << type;  // RFC 2046's limit
    EXPECT_EQ(upload.headers.count("transfer-encoding"), 0U);
    EXPECT_EQ(upload.part_count, 2U);  // "dest" and "file", no more
    EXPECT_EQ(upload.dest, DEST_FOLDER_NAME);
    EXPECT_EQ(upload.files.size(), 1U);
    if (!upload.files.empty()) {
      EXPECT_EQ(upload.files[0].field, "file");
      EXPECT_EQ(upload.files[0].content_type, "application/octet-stream");
    }
    return upload;
  }

  testing::ScratchDir _local;
  testing::RunningSim sim;
};

struct NameCase {
  const char* name;
  std::string file_name;
  std::string arrives_as;
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

// Each form goes to both of the device's readers.
class UploadName : public Upload, public ::testing::WithParamInterface<std::tuple<NameCase, Reader>> {
 protected:
  UploadName() : Upload(std::get<1>(GetParam()), testing::name_storable(std::get<0>(GetParam()).arrives_as)) {}
};

TEST_P(UploadName, ArrivesAsWrittenWithNoExtraHeaderOrPart) {
  const NameCase& c = std::get<0>(GetParam());
  const std::string bytes = "some audio";

  const CallResult result = upload_file(sim.endpoint(), local_file(bytes), c.file_name, 5.0);

  ASSERT_EQ(result.kind, Kind::success) << result.message << result.body;
  const sim::ReceivedRequest upload = only_upload();
  ASSERT_EQ(upload.files.size(), 1U);
  EXPECT_EQ(upload.files[0].file_name, c.arrives_as);
  EXPECT_EQ(upload.files[0].bytes, bytes.size());
  // A device on Windows counts the bytes of a name it cannot store.
  if (sim.keeps_uploads()) {
    EXPECT_EQ(testing::read_file(sim.stored(c.arrives_as)), bytes);
  }
}

const NameCase NAMES[] = {
    NameCase{"spaces", "my  track 01.mp3", "my  track 01.mp3"},
    NameCase{"utf8", "Ångström – 曲 ♫.flac", "Ångström – 曲 ♫.flac"},
    NameCase{"quote", "say \"hi\".mp3", "say %22hi%22.mp3"},
    NameCase{"backslash", "a\\b.mp3", "a\\\\b.mp3"},
    NameCase{"newline", "two\nlines.mp3", "two%0Alines.mp3"},
    // Unescaped, this would end the header block and start a part's body.
    NameCase{"header_injection",
             "x.mp3\"\r\nContent-Type: evil\r\n\r\nboom",
             "x.mp3%22%0D%0AContent-Type: evil%0D%0A%0D%0Aboom"},
    NameCase{"part_injection",
             "y\r\n--boundary\r\nContent-Disposition: form-data; name=\"dest\"\r\n\r\n..",
             "y%0D%0A--boundary%0D%0AContent-Disposition: form-data; name=%22dest%22%0D%0A%0D%0A.."},
};

INSTANTIATE_TEST_SUITE_P(Names,
                         UploadName,
                         ::testing::Combine(::testing::ValuesIn(NAMES),
                                            ::testing::Values(Reader::library, Reader::streaming)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + reader_name(std::get<1>(p.param));
                         });

struct BytesCase {
  const char* name;
  std::size_t size;
};

// Test names and failure output show the case by its name.

class UploadBytes : public Upload, public ::testing::WithParamInterface<std::tuple<BytesCase, Reader>> {
 protected:
  UploadBytes() : Upload(std::get<1>(GetParam())) {}
};

TEST_P(UploadBytes, ArriveUnchanged) {
  const std::string bytes = testing::random_bytes(std::get<0>(GetParam()).size);

  const CallResult result = upload_file(sim.endpoint(), local_file(bytes), "track.wav", 10.0);

  ASSERT_EQ(result.kind, Kind::success) << result.message << result.body;
  const sim::ReceivedRequest upload = only_upload();
  ASSERT_EQ(upload.files.size(), 1U);
  EXPECT_EQ(upload.files[0].bytes, bytes.size());
  EXPECT_TRUE(testing::read_file(sim.data_dir() / DEST_FOLDER_NAME / "track.wav") == bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes,
    UploadBytes,
    ::testing::Combine(::testing::Values(BytesCase{"empty", 0},
                                         BytesCase{"one_byte", 1},
                                         // Far larger than any buffer on the way.
                                         BytesCase{"eight_mebibytes_and_a_bit", (8U << 20U) + 17U}),
                       ::testing::Values(Reader::library, Reader::streaming)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + "_" + reader_name(std::get<1>(p.param)); });

// The form as a body that offers no file part, as where the file's bytes
// cannot go straight from the file: all of it is read and written.
class FormReadOnly final : public detail::BodySource {
 public:
  explicit FormReadOnly(detail::UploadForm& form) : _form(form) {}
  std::uint64_t size() const override { return _form.size(); }
  std::string_view read(std::uint64_t offset, std::size_t max, std::string& error) override {
    return _form.read(offset, max, error);
  }

 private:
  detail::UploadForm& _form;
};

TEST_F(Upload, WhoseFileCannotBeSentStraightFromItIsReadAndWritten) {
  const std::string bytes = testing::random_bytes((8U << 20U) + 17U);
  std::string error;
  auto form = detail::UploadForm::open(local_file(bytes), "track.wav", error);
  ASSERT_TRUE(form.has_value()) << error;
  FormReadOnly body(*form);

  const CallResult result =
      detail::exchange(sim.endpoint(),
                       {.method = "POST", .path = UPLOAD_PATH, .content_type = form->content_type(), .body = &body},
                       10.0);

  ASSERT_EQ(result.kind, Kind::success) << result.message << result.body;
  EXPECT_EQ(only_upload().files.at(0).bytes, bytes.size());
  EXPECT_TRUE(testing::read_file(sim.data_dir() / DEST_FOLDER_NAME / "track.wav") == bytes);
}

TEST_F(Upload, OfAMissingFileFailsBeforeAnyRequest) {
  const auto missing = _local.path() / "gone.mp3";

  const CallResult result = upload_file(sim.endpoint(), missing, "gone.mp3");

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, "cannot open " + to_utf8(missing) + ": " + testing::missing_file_words());
  EXPECT_TRUE(sim->requests().empty());
}

TEST_F(Upload, OfAFolderFailsBeforeAnyRequest) {
  const CallResult result = upload_file(sim.endpoint(), _local.path(), "folder");

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, to_utf8(_local.path()) + " is not a regular file");
  EXPECT_TRUE(sim->requests().empty());
}

TEST_F(Upload, OfAFifoFailsAtOnceInsteadOfWaitingForAWriter) {
  const auto fifo = _local.path() / "pipe.mp3";
  if (const auto why_not = testing::make_fifo(fifo)) GTEST_SKIP() << *why_not;

  // Opening a FIFO for reading would wait for a writer that never comes.
  const CallResult result = upload_file(sim.endpoint(), fifo, "pipe.mp3");

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, to_utf8(fifo) + " is not a regular file");
  EXPECT_TRUE(sim->requests().empty());
}

TEST_F(Upload, OfAPathHoldingANulOpensNothing) {
  // The system would take the path to end at its NUL and open local.bin,
  // whose bytes would go under b.mp3's name.
  std::filesystem::path::string_type native = local_file("the wrong file's bytes").native();
  native.push_back({});
  native += std::filesystem::path("b.mp3").native();

  const CallResult result = upload_file(sim.endpoint(), std::filesystem::path(native), "b.mp3");

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_TRUE(result.message.ends_with(": the path holds a NUL byte")) << result.message;
  EXPECT_TRUE(sim->requests().empty());
}

TEST_F(Upload, RefusedByTheDeviceIsAnErrorAnswer) {
  const CallResult result = upload_file(sim.endpoint(), local_file("x"), "..", 5.0);

  EXPECT_EQ(result.kind, Kind::error_answer);
  EXPECT_EQ(result.status, 400);
  EXPECT_NE(result.body.find("refused file name"), std::string::npos) << result.body;
}

struct ChangeCase {
  const char* name;
  void (*change)(const std::filesystem::path&);
  const char* message_part;
};

// Test names and failure output show the case by its name.

class UploadOfChangingFile : public Upload, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(UploadOfChangingFile, FailsAndTheDeviceKeepsNothing) {
  // Far larger than what the kernel can hold for the connection, so the file
  // changes while most of it is still unread.
  const auto path = local_file(testing::random_bytes(24U << 20U));
  sim->set_upload_rate(256U << 10U);
  auto upload = std::async(std::launch::async, [&] { return upload_file(sim.endpoint(), path, "live.wav", 10.0); });
  ASSERT_TRUE(qvg::testing::wait_until([&] { return sim->upload_bytes_received() >= (64U << 10U); }));

  GetParam().change(path);
  sim->set_upload_rate(0);
  const CallResult result = upload.get();

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_NE(result.message.find(to_utf8(path) + GetParam().message_part), std::string::npos) << result.message;
  ASSERT_TRUE(qvg::testing::wait_until([&] { return sim->requests().size() == 1; }));
  EXPECT_FALSE(sim->requests()[0].complete);
  EXPECT_FALSE(std::filesystem::exists(sim.data_dir() / DEST_FOLDER_NAME / "live.wav"));
}

INSTANTIATE_TEST_SUITE_P(Changes,
                         UploadOfChangingFile,
                         ::testing::Values(ChangeCase{"grows",
                                                      [](const std::filesystem::path& path) {
                                                        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
                                                      },
                                                      " changed size while it was being sent"},
                                           ChangeCase{"shrinks",
                                                      [](const std::filesystem::path& path) {
                                                        std::filesystem::resize_file(path, 12U << 20U);
                                                      },
                                                      " got shorter while it was being sent"}),
                         testing::CaseName());

// A device on loopback whose small receive buffer keeps what it has not read
// from hiding in the kernel: the sender sees the device's own pace.
sim::SimConfig small_receive_buffer() {
  sim::SimConfig config;
  config.receive_buffer = 64 << 10;
  return config;
}

TEST(UploadTimeOut, NeverCutsOffATransferThatKeepsMoving) {
  // A small receive buffer keeps the slow device from hiding the file's end
  // in the kernel while the program already waits for the answer. Taking
  // three times the time-out, the call shows that the answer's deadline
  // starts only once the request is sent. The time-out leaves room for what
  // the program's own send queue still holds when its last write returns
  // (up to about 4 MiB, half a second at the device's pace), which a loaded
  // machine under Wine once took longer than 1 s to drain.
  testing::RunningSim sim(small_receive_buffer());
  testing::ScratchDir local;
  const std::string bytes = testing::random_bytes(48U << 20U);
  testing::write_file(local.path() / "slow.wav", bytes);
  sim->set_upload_rate(8U << 20U);
  const auto start = std::chrono::steady_clock::now();

  const CallResult result = upload_file(sim.endpoint(), local.path() / "slow.wav", "slow.wav", 2.0);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.kind, Kind::success) << result.message;
  EXPECT_GT(took.count(), 5.0);  // well past the time-out of 2 s
  EXPECT_TRUE(testing::read_file(sim.data_dir() / DEST_FOLDER_NAME / "slow.wav") == bytes);
}

struct StallCase {
  const char* name;
  bool device_stops_reading;  // otherwise it reads everything and stays silent
  const char* message_end;
};

class UploadStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(UploadStall, EndsOneTimeOutAfterTheLastProgress) {
  testing::RunningSim sim(small_receive_buffer());
  testing::ScratchDir local;
  testing::write_file(local.path() / "stuck.wav", testing::random_bytes(16U << 20U));
  if (GetParam().device_stops_reading) {
    sim->set_upload_rate(1);  // a byte a second: after the first piece, nothing moves
  } else {
    sim->set_behavior(UPLOAD_PATH,
                      {.mode = sim::EndpointBehavior::Mode::never_answer, .status = 200, .body = {}, .delay = {}});
  }
  const auto start = std::chrono::steady_clock::now();

  const CallResult result = upload_file(sim.endpoint(), local.path() / "stuck.wav", "stuck.wav", 1.0);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.kind, Kind::request_failure);
  const std::string where = "127.0.0.1:" + std::to_string(sim.endpoint().port);
  EXPECT_NE(result.message.find(where), std::string::npos) << result.message;
  EXPECT_NE(result.message.find(GetParam().message_end), std::string::npos) << result.message;
  EXPECT_GE(took.count(), 0.9);
  EXPECT_LT(took.count(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Stalls,
                         UploadStall,
                         ::testing::Values(StallCase{"device_stops_reading", true, " took no data for 1 s"},
                                           StallCase{"device_never_answers", false, " within 1 s"}),
                         testing::CaseName());

struct AfterHandOverCase {
  const char* name;
  void (*change)(const std::filesystem::path& path, const std::string& bytes);
  const char* message_end;  // after the path
};

class UploadOfAFileChangedBeforeTheAnswer
    : public ::testing::TestWithParam<std::tuple<AfterHandOverCase, bool /*with progress*/>> {};

TEST_P(UploadOfAFileChangedBeforeTheAnswer, FailsThoughTheDeviceSaysItStoredIt) {
  const auto& [c, with_progress] = GetParam();
  const testing::ScratchDir local;
  const auto path = local.path() / "held.wav";
  const std::string bytes = testing::random_bytes(256U << 10U);
  testing::write_file(path, bytes);
  // Written long before, so that a write while it is sent can't fall in the
  // same tick of the file system's clock.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  testing::HoldingPeer peer;
  const UploadProgress progress = [](std::uint64_t, std::uint64_t) {};
  auto upload = std::async(std::launch::async, [&] {
    return upload_file(
        {.ip = "127.0.0.1", .port = peer.port()}, path, "held.wav", 10.0, with_progress ? progress : UploadProgress{});
  });
  ASSERT_TRUE(testing::wait_until([&] { return peer.has_all(); }));

  c.change(path, bytes);
  peer.let_answer();
  const CallResult result = upload.get();

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, to_utf8(path) + c.message_end);
}

const AfterHandOverCase AFTER_HAND_OVER[] = {
    {"cut",
     [](const std::filesystem::path& path, const std::string&) { std::filesystem::resize_file(path, 100000); },
     " got shorter while it was being sent (it ended after 100000 of 262144 bytes)"},
    {"emptied",
     [](const std::filesystem::path& path, const std::string&) { std::filesystem::resize_file(path, 0); },
     " got shorter while it was being sent (it ended after 0 of 262144 bytes)"},
    // Its size is as it was, but the device may have got zeros for the
    // bytes cut off before they were written again.
    {"cut_and_written_again",
     [](const std::filesystem::path& path, const std::string& bytes) {
       std::filesystem::resize_file(path, 100000);
       testing::write_file(path, bytes);
     },
     " changed while it was being sent"},
    {"grown",
     [](const std::filesystem::path& path, const std::string&) {
       std::ofstream(path, std::ios::binary | std::ios::app) << "more";
     },
     " changed size while it was being sent (262144 bytes when the upload started, 262148 now)"},
};

INSTANTIATE_TEST_SUITE_P(Changes,
                         UploadOfAFileChangedBeforeTheAnswer,
                         ::testing::Combine(::testing::ValuesIn(AFTER_HAND_OVER), ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "_with_progress" : "_without_progress");
                         });

struct UnsendableCase {
  const char* name;
  // The file and the upload's message; or why there is none here.
  std::optional<std::string> (*make)(const std::filesystem::path& folder,
                                     std::unique_ptr<testing::FailingReadFile>& held,
                                     std::filesystem::path& path,
                                     std::string& message);
};

class UploadOfAFileReadWrong : public Upload, public ::testing::WithParamInterface<UnsendableCase> {};

TEST_P(UploadOfAFileReadWrong, FailsInItsOwnWordsAndTheDeviceKeepsNothing) {
  std::unique_ptr<testing::FailingReadFile> held;
  std::filesystem::path path;
  std::string message;
  if (const auto why_not = GetParam().make(_local.path(), held, path, message)) GTEST_SKIP() << *why_not;

  const CallResult result = upload_file(sim.endpoint(), path, "read_wrong.wav", 5.0);

  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, message);
  EXPECT_FALSE(std::filesystem::exists(sim.data_dir() / DEST_FOLDER_NAME / "read_wrong.wav"));
}

const UnsendableCase READ_WRONG[] = {
    {"read_fails",
     [](const std::filesystem::path& folder,
        std::unique_ptr<testing::FailingReadFile>& held,
        std::filesystem::path& path,
        std::string& message) -> std::optional<std::string> {
       held = std::make_unique<testing::FailingReadFile>(folder);
       path = held->path();
       message = "cannot read " + to_utf8(path) + ": " + held->words();
       return std::nullopt;
     }},
    {"sized_as_empty_with_bytes",
     [](const std::filesystem::path&,
        std::unique_ptr<testing::FailingReadFile>&,
        std::filesystem::path& path,
        std::string& message) {
       auto why_not = testing::sized_as_empty_with_bytes(path);
       message = to_utf8(path) + " cannot be sent: its size is not known until it is read";
       return why_not;
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, UploadOfAFileReadWrong, ::testing::ValuesIn(READ_WRONG), testing::CaseName());

// A peer on loopback that takes one connection, reads `take` bytes of the
// request and then ends it: at once with a reset, or first with its FIN, so
// that the reset then finds the program's side closed for sending, where a
// send that is not guarded raises SIGPIPE.
class ClosingPeer final : private testing::NonCopyable {
 public:
  ClosingPeer(std::size_t take, bool fin_first) {
    _listener = testing::loopback_listener(_port);
    if (_listener) _thread = std::thread([this, take, fin_first] { serve(take, fin_first); });
  }
  ~ClosingPeer() {
    if (_thread.joinable()) _thread.join();
  }

  std::uint16_t port() const { return _port; }

 private:
  static bool ready(net::Socket fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    std::array<pollfd, 1> watched{{{.fd = fd, .events = POLLIN, .revents = 0}}};
    return left.count() > 0 && net::poll(watched, left) > 0;
  }

  void serve(std::size_t take, bool fin_first) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    if (!ready(_listener.get(), deadline)) return;
    net::UniqueSocket connection(::accept(_listener.get(), nullptr, nullptr));
    std::array<char, 16384> buffer{};
    for (std::size_t taken = 0; connection && taken < take && ready(connection.get(), deadline);) {
      const std::ptrdiff_t got = net::receive(connection.get(), buffer.data(), buffer.size());
      if (got <= 0) return;
      taken += static_cast<std::size_t>(got);
    }
    if (fin_first) {
      net::shut_down_sending(connection.get());
    } else {
      net::reset_on_close(connection.get());
    }
    // With the request's bytes still unread, closing sends a reset.
  }

  net::UniqueSocket _listener;
  std::uint16_t _port = 0;
  std::thread _thread;
};

struct PeerCloseCase {
  const char* name;
  std::size_t take;  // bytes the peer reads first
  bool fin_first;
};

// In a child process: SIGPIPE as a program that never touched it has it
// (on Linux; Windows has none), the upload of a file far larger than the
// connection's buffers to a peer that ends the connection, then whether the
// process's handling of SIGPIPE is still as it was. Exits 0 when the call
// ended as a request failure and nothing changed; says what happened on
// stderr.
int upload_to_closing_peer(const PeerCloseCase& c) {
  testing::default_pipe_signal();

  const testing::ScratchDir local;
  const auto file = local.path() / "big.wav";
  testing::write_file(file, "");
  std::filesystem::resize_file(file, 256U << 20U);
  ClosingPeer peer(c.take, c.fin_first);
  const CallResult result = upload_file(Endpoint{.ip = "127.0.0.1", .port = peer.port()}, file, "big.wav", 10.0);
  std::fprintf(stderr, "%s\n", result.message.c_str());

  if (const auto changed = testing::pipe_signal_changed()) return std::fprintf(stderr, "%s\n", changed->c_str()), 3;
  return result.kind == Kind::request_failure ? 0 : 2;
}

class UploadToAPeerThatCloses : public ::testing::TestWithParam<PeerCloseCase> {};

TEST_P(UploadToAPeerThatCloses, FailsAsARequestFailureAndTheProcessLivesOn) {
  // A child of its own, started afresh: SIGPIPE would end it, not the tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(upload_to_closing_peer(GetParam())),
              ::testing::ExitedWithCode(0),
              "closed the connection while the request was being sent");
}

INSTANTIATE_TEST_SUITE_P(Ends,
                         UploadToAPeerThatCloses,
                         ::testing::Values(PeerCloseCase{"fin_then_reset_in_the_file", 1U << 20U, true},
                                           PeerCloseCase{"reset_in_the_file", 1U << 20U, false},
                                           PeerCloseCase{"fin_then_reset_after_the_headers", 1, true}),
                         testing::CaseName());

}  // namespace
}  // namespace qvg
