// The upload queue and its worker against a simulated device over real HTTP
// on loopback, with a view that records every change handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "upload_queue.h"
#include "start_worker.h"
#include "case_name.h"
#include "files.h"
#include "refusing_port.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "special_files.h"
#include "upload_test_support.h"
#include "utf8_path.h"
#include "wait.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::current_file;
using testing::file_events;
using testing::info;
using testing::progress;
using testing::result;
using testing::steps_of;
using testing::uploaded;
using testing::ViewEvent;

// Typed as 64 bits so that products such as 2 * MiB and the sizes passed to the file helpers stay
// in std::int64_t. 1 << 20 is 1048576 bytes.
constexpr std::int64_t MiB = 1 << 20;

// Gives each test its own scratch folder, simulated device, recorder and queue. A test creates
// files, optionally hooks the recorder, enqueues, waits for the worker to be gone and then
// compares the recorded changes with the expected sequence. Waiting comes before comparing because
// the hooks capture locals of the test by reference and the run works in the background.
class UploadQueueTest : public ::testing::Test {
 protected:
  // The recorder already exists here through its member initializer, so the queue can be given it.
  // The device has to be running before the first enqueue, which asks it for its endpoint.
  void SetUp() override {
    device = std::make_unique<testing::RunningSim>();
    queue = UploadQueue::create(view);
  }

  // Replaces the queue made by SetUp with one whose upload function passes a time limit to
  // upload_file. Call it before enqueueing, since the earlier queue is let go here. The limit is
  // captured by value because the function outlives this call.
  void use_upload_timeout(double seconds) {
    queue = UploadQueue::create(view, [seconds](const Endpoint& to, const fs::path& file, const std::string& name) {
      return upload_file(to, file, name, seconds);
    });
  }

  // True means the call started a run. False means the paths joined one already going, or that the
  // worker could not be started, in which case they stay queued.
  bool enqueue(const std::vector<fs::path>& paths) { return queue->enqueue(paths, device->endpoint()); }

  // Waits for the run's end: "Done." shown and the worker gone.
  void wait_for_done(std::size_t runs = 1, std::chrono::milliseconds deadline = 20s) {
    // Both conditions are needed: "Done." is recorded while the worker is still alive and may yet
    // take more files, and the worker being gone says nothing about what was shown. The count is
    // compared with >= so that a surplus "Done." fails in the test's own comparison and not as a
    // timeout here.
    ASSERT_TRUE(qvg::testing::wait_until([&] { return view->count(info("Done.")) >= runs && !queue->worker_running(); },
                                         deadline))
        << testing::describe(view->events());
  }

  // Compares content as well as length: the expected bytes are regenerated from the name and size,
  // so the file must have been made by make_file under this same name.
  void expect_stored(const std::string& name, std::int64_t size) {
    EXPECT_EQ(testing::read_file(device->stored(name)), files.pattern(name, size)) << name;
  }

  // Joins the per-file sequences in the order given. The result is compared element by element
  // with the recording, so a missing, extra or swapped change fails the test.
  static std::vector<ViewEvent> concat(std::initializer_list<std::vector<ViewEvent>> parts) {
    std::vector<ViewEvent> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // Members are destroyed in reverse order: the fixture lets go of the queue and the recorder
  // first, then stops the device, and the scratch folder goes last, after everything that may use
  // its files.
  testing::ScratchDir files;
  std::unique_ptr<testing::RunningSim> device;
  std::shared_ptr<testing::UploadChangeRecorder> view = std::make_shared<testing::UploadChangeRecorder>();
  std::shared_ptr<UploadQueue> queue;
};

TEST_F(UploadQueueTest, SendsFilesInQueueOrderEachAfterItsLastStepIsDrawn) {
  const fs::path first = files.make_file("first.wav", MiB);
  const fs::path second = files.make_file("second.mp4", 300000);
  // At every change, how many uploads the device has seen so far.
  std::vector<std::size_t> uploads_seen;
  // Adds one entry per change, so index i here lines up with change i of the recording. The vector
  // is read only after wait_for_done, when no further change can append to it.
  view->set_hook([&](const ViewEvent&) { uploads_seen.push_back(device->uploads().size()); });

  enqueue({first, second});
  wait_for_done();

  const auto expected = concat({file_events("first.wav", MiB, uploaded("first.wav")),
                                file_events("second.mp4", 300000, uploaded("second.mp4")),
                                {info("Done.")}});
  ASSERT_EQ(view->events(), expected) << testing::describe(view->events());
  // The first upload starts only after the first file's steps, the second
  // only after the second's.
  const std::size_t first_result = steps_of("first.wav", MiB).size();
  // Index of the second file's result. After the first result come two places, the result itself
  // and the progress(0) behind it, and then the second file's own steps. If both files were empty,
  // with two steps each, the results would sit at 2 and 2 + 2 + 2 = 6.
  const std::size_t second_result = first_result + 2 + steps_of("second.mp4", 300000).size();
  for (std::size_t i = 0; i < uploads_seen.size(); ++i) {
    // An exact count, not an upper limit. Before the first result the device must have seen
    // nothing, from that result up to the second one exactly one upload, and from there on two. An
    // upload begun too early or a result shown too soon both fail.
    const std::size_t allowed = i < first_result ? 0 : i < second_result ? 1 : 2;
    EXPECT_EQ(uploads_seen[i], allowed) << "at change " << i;
  }

  const auto uploads = device->uploads();
  ASSERT_EQ(uploads.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(uploads[i].dest, DEST_FOLDER_NAME);
    ASSERT_EQ(uploads[i].files.size(), 1U);
    EXPECT_EQ(uploads[i].files[0].field, "file");
  }
  EXPECT_EQ(uploads[0].files[0].file_name, "first.wav");
  EXPECT_EQ(uploads[1].files[0].file_name, "second.mp4");
  expect_stored("first.wav", MiB);
  expect_stored("second.mp4", 300000);
}

// The queue doesn't drop duplicates. Uploads and result lines are counted, since both copies go
// out under the same name.
TEST_F(UploadQueueTest, SameFileTwiceIsSentTwice) {
  const fs::path track = files.make_file("track.flac", 1000);
  enqueue({track, track});
  wait_for_done();
  EXPECT_EQ(view->count(uploaded("track.flac")), 2U);
  EXPECT_EQ(device->uploads().size(), 2U);
}

TEST_F(UploadQueueTest, FilesQueuedDuringARunJoinItAndKeepItsAddress) {
  testing::RunningSim other;
  // Must not be empty: the hook below waits for a redraw, and an empty file produces none.
  const fs::path first = files.make_file("first.bin", 2 * MiB);
  const fs::path later = files.make_file("later.bin", 5000);
  std::atomic<bool> joined = false;
  // Starts as true so that the expectation further down also fails when the hook never ran. Only
  // an enqueue that returned false can clear it.
  std::atomic<bool> started_another = true;
  // While the worker waits in a hand-off of the first file, as the GUI
  // thread would, a second enqueue names another device.
  view->set_hook([&](const ViewEvent& event) {
    // The exchange lets the first redraw through and no later one, so later.bin is queued once
    // however many steps the first file has.
    if (event.kind == ViewEvent::Kind::redraw && !joined.exchange(true))
      started_another = queue->enqueue({later}, other.endpoint());
  });

  EXPECT_TRUE(enqueue({first})) << "a run starts";
  wait_for_done();
  EXPECT_FALSE(started_another) << "the later files join the run";

  EXPECT_EQ(view->count(info("Done.")), 1U) << "one run, not two";
  ASSERT_EQ(device->uploads().size(), 2U);
  EXPECT_EQ(device->uploads()[1].files.at(0).file_name, "later.bin");
  // The endpoint given with the joining call is ignored: the run keeps the address it started
  // with, so the second device must stay untouched.
  EXPECT_TRUE(other.uploads().empty());
  expect_stored("later.bin", 5000);
}

// A drop that lands while the worker hands over its "Done." joins the run,
// so that "Done." stays the last thing the screen shows of it.
TEST_F(UploadQueueTest, FilesQueuedWhileDoneIsHandedOverJoinTheRunWhichEndsWithDoneAgain) {
  const fs::path first = files.make_file("first.wav", 0);
  const fs::path late = files.make_file("late.wav", 1000);
  // The run ends with a second "Done.", which matches the hook's condition too. Without this flag
  // late.wav would be queued again at each "Done." and the run would not end.
  std::atomic<bool> dropped = false;
  std::atomic<bool> started_another = true;
  view->set_hook([&](const ViewEvent& event) {
    if (event == info("Done.") && !dropped.exchange(true)) started_another = queue->enqueue({late}, device->endpoint());
  });

  EXPECT_TRUE(enqueue({first}));
  // Waits for two "Done." lines, because the first one is shown before late.wav is sent.
  wait_for_done(2);
  EXPECT_FALSE(started_another) << "a second worker started beside the first";
  EXPECT_EQ(view->events(),
            concat({file_events("first.wav", 0, uploaded("first.wav")),
                    {info("Done.")},
                    file_events("late.wav", 1000, uploaded("late.wav")),
                    {info("Done.")}}))
      << testing::describe(view->events());
  EXPECT_EQ(device->uploads().size(), 2U);
}

// A folder and a missing file are both dropped at enqueue, without a line of their own. On an idle
// queue the call still leads to one "Done.", so the user sees that it was handled.
TEST_F(UploadQueueTest, NothingToQueueOnAnIdleQueueShowsDoneAtOnce) {
  const fs::path folder = files.path() / "folder";
  fs::create_directory(folder);
  enqueue({folder, files.path() / "missing.wav"});
  wait_for_done();
  EXPECT_EQ(view->events(), std::vector<ViewEvent>{info("Done.")});
  EXPECT_TRUE(device->uploads().empty());
}

TEST_F(UploadQueueTest, APathHoldingANulIsNeverQueued) {
  // A dropped URL can carry %00: the system would open track.mp3 up to the
  // NUL and its bytes would go under other.mp3's name.
  fs::path::string_type native = files.make_file("track.mp3", 1000).native();
  // Appends a value-initialized character, which is a NUL whether the platform's paths use char or
  // wchar_t. The result is one path reading track.mp3, NUL, other.mp3.
  native.push_back({});
  native += fs::path("other.mp3").native();
  enqueue({fs::path(native)});
  wait_for_done();
  EXPECT_EQ(view->events(), std::vector<ViewEvent>{info("Done.")});
  EXPECT_TRUE(device->uploads().empty());
}

// The counterpart to the idle case: while a run is going, an enqueue that yields no file must not
// add a "Done." of its own. The exact comparison at the end would show a second one.
TEST_F(UploadQueueTest, NothingToQueueDuringARunChangesNothing) {
  const fs::path track = files.make_file("track.ogg", MiB);
  std::atomic<int> empty_calls = 0;
  view->set_hook([&](const ViewEvent& event) {
    // Acts on the first redraw only and tries both ways of having nothing to queue: an empty list,
    // and a list whose single path is dropped.
    if (event.kind == ViewEvent::Kind::redraw && empty_calls.fetch_add(1) == 0) {
      queue->enqueue({}, device->endpoint());
      queue->enqueue({files.path() / "missing.ogg"}, device->endpoint());
    }
  });
  enqueue({track});
  wait_for_done();
  EXPECT_EQ(view->events(), concat({file_events("track.ogg", MiB, uploaded("track.ogg")), {info("Done.")}}))
      << testing::describe(view->events());
}

TEST_F(UploadQueueTest, AWorkerThatCannotStartLeavesThePathsForTheNextEnqueue) {
  const fs::path first = files.make_file("first.wav", 1000);
  const fs::path second = files.make_file("second.wav", 1000);
  // Makes the next attempt to start a worker fail with this error, and that one alone: the second
  // enqueue below starts normally.
  fail_next_worker_start_for_tests(std::errc::resource_unavailable_try_again);
  EXPECT_FALSE(enqueue({first}));
  EXPECT_FALSE(queue->worker_running()) << "idle, so that the next enqueue starts one";
  EXPECT_EQ(queue->queued(), 1U);
  // No "Done." either, since nothing has been sent. The path waits, and the next successful start
  // sends it ahead of the newer one under a single "Done.".
  EXPECT_TRUE(view->events().empty());

  EXPECT_TRUE(enqueue({second}));
  wait_for_done();
  EXPECT_EQ(view->events(),
            concat({file_events("first.wav", 1000, uploaded("first.wav")),
                    file_events("second.wav", 1000, uploaded("second.wav")),
                    {info("Done.")}}))
      << testing::describe(view->events());
}

TEST_F(UploadQueueTest, EmptyFileHasNoStepsAndIsStillUploaded) {
  const fs::path empty = files.make_file("empty.wav", 0);
  enqueue({empty});
  wait_for_done();
  // With no bytes to count there is no step between the opening progress(0) and the result. The
  // second progress(0) is the reset that follows each result.
  const std::vector<ViewEvent> expected{
      current_file("empty.wav"), progress(0), uploaded("empty.wav"), progress(0), info("Done.")};
  EXPECT_EQ(view->events(), expected) << testing::describe(view->events());
  ASSERT_EQ(device->uploads().size(), 1U);
  EXPECT_EQ(device->uploads()[0].files.at(0).bytes, 0U);
  expect_stored("empty.wav", 0);
}

// A queued path that has changed by the time the worker takes it.
struct ChangedPathCase {
  const char* name;
  // Applied to the path after it was accepted into the queue and before the worker reaches it, so
  // enqueue's own checks have already passed.
  std::function<void(const fs::path&)> change;
  const char* message;  // after "Error: "
};

using testing::PrintTo;

class ChangedAfterQueueing : public UploadQueueTest, public ::testing::WithParamInterface<ChangedPathCase> {};

TEST_P(ChangedAfterQueueing, GivesAnErrorWithoutStepsAndTheRunGoesOn) {
  const fs::path first = files.make_file("first.bin", 1000);
  const fs::path changed = files.make_file("changed.bin", MiB);
  const fs::path last = files.make_file("last.bin", 1000);
  std::atomic<bool> done = false;
  // The worker has taken the first path, the others wait in the queue.
  view->set_hook([&](const ViewEvent& event) {
    // The announcement of first.bin is early enough: changed.bin is still waiting behind it, so
    // the change is complete before the worker looks at that path.
    if (event == current_file("first.bin") && !done.exchange(true)) GetParam().change(changed);
  });

  enqueue({first, changed, last});
  wait_for_done();

  const std::string line = std::string("Error: ") + GetParam().message;
  // The size is taken anew when the worker reaches the path, so a file that was 1 MiB when queued
  // shows no steps here. The result has two forms; for the deleted file they are "Error: No such
  // file or directory" and the same with " (changed.bin)" behind it.
  const std::vector<ViewEvent> changed_events{
      current_file("changed.bin"), progress(0), result(line, line + " (changed.bin)"), progress(0)};
  EXPECT_EQ(view->events(),
            concat({file_events("first.bin", 1000, uploaded("first.bin")),
                    changed_events,
                    file_events("last.bin", 1000, uploaded("last.bin")),
                    {info("Done.")}}))
      << testing::describe(view->events());
  EXPECT_EQ(device->uploads().size(), 2U);
}

// Built by a function instead of a fixed list so that the FIFO case can be left out where the
// system has none.
std::vector<ChangedPathCase> changed_path_cases() {
  std::vector<ChangedPathCase> cases{
      ChangedPathCase{"Deleted", [](const fs::path& path) { fs::remove(path); }, "No such file or directory"},
      ChangedPathCase{"DirectoryInItsPlace",
                      [](const fs::path& path) {
                        // The file has to go first, because a directory can't be created over an
                        // existing file of that name.
                        fs::remove(path);
                        fs::create_directory(path);
                      },
                      "Is a directory"}};
  // Only where the file system has FIFOs (not on Windows). Sized as "not a
  // regular file" and never opened, so it can't block.
  if (testing::fifos_exist()) {
    cases.push_back(ChangedPathCase{"FifoInItsPlace",
                                    [](const fs::path& path) {
                                      fs::remove(path);
                                      testing::make_fifo(path);
                                    },
                                    "Operation not supported"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedAfterQueueing, ::testing::ValuesIn(changed_path_cases()), testing::CaseName());

TEST_F(UploadQueueTest, FifoSocketsAndDevicesAreNeverQueued) {
  std::vector<fs::path> special;
  if (const auto why_not = testing::make_special_files(files.path(), special)) GTEST_SKIP() << *why_not;
  const fs::path track = files.make_file("track.mp3", 1000);
  special.push_back(track);
  enqueue(special);
  // The worker may already have taken track.mp3, so both 0 and 1 are right. Anything higher means
  // a special file got in.
  EXPECT_LE(queue->queued(), 1U);
  // Opening a FIFO for reading blocks until somebody writes, so a worker that took one would hang;
  // this shorter deadline reports that after 10 s.
  wait_for_done(1, 10s);
  EXPECT_EQ(view->events(), concat({file_events("track.mp3", 1000, uploaded("track.mp3")), {info("Done.")}}));
}

// A link is uploaded under its own name with its target's bytes. One that leads nowhere counts as
// a missing file and is dropped at enqueue.
TEST_F(UploadQueueTest, LinksAreFollowed) {
  const fs::path target = files.make_file("target.wav", 1000);
  const fs::path link = files.path() / "link.wav";
  if (const auto why_not = testing::make_symlink(target, link)) GTEST_SKIP() << *why_not;
  const fs::path dangling = files.path() / "dangling.wav";
  testing::make_symlink(files.path() / "nowhere", dangling);
  enqueue({link, dangling});
  wait_for_done();
  EXPECT_EQ(view->events(), concat({file_events("link.wav", 1000, uploaded("link.wav")), {info("Done.")}}));
  // Not expect_stored, which would derive the expected bytes from "link.wav"; the content was
  // generated from the target's name.
  EXPECT_EQ(testing::read_file(device->stored("link.wav")), files.pattern("target.wav", 1000));
}

TEST_F(UploadQueueTest, FileThatCanBeSizedButNotReadGivesAnErrorAfterItsSteps) {
  const fs::path locked = files.make_file("locked.wav", MiB);
  const fs::path next = files.make_file("next.wav", 1000);
  const testing::UnreadableFile unreadable(locked);
  // Permissions don't stop every process; one running as root, for instance, reads the file
  // regardless, and then there is no error to test.
  if (!unreadable.unreadable()) GTEST_SKIP() << "this process can read the file all the same";
  const std::string line = "Error: " + unreadable.words();

  enqueue({locked, next});
  wait_for_done();

  EXPECT_EQ(view->events(),
            concat({file_events("locked.wav", MiB, result(line, line + " (locked.wav)")),
                    file_events("next.wav", 1000, uploaded("next.wav")),
                    {info("Done.")}}))
      << testing::describe(view->events());
  EXPECT_EQ(device->uploads().size(), 1U);
}

class NamesTest : public UploadQueueTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NamesTest, FileIsUploadedUnderItsOwnName) {
  const std::string name = GetParam();
  // Windows, for one, allows no quotes, line breaks or backslashes within a file name, so some
  // cases can't be set up there.
  if (!testing::name_storable(name)) GTEST_SKIP() << "no file can have this name on this system";
  const fs::path file = files.make_file(name, 4321);
  enqueue({file});
  wait_for_done();
  EXPECT_EQ(view->events(), concat({file_events(name, 4321, uploaded(name)), {info("Done.")}}))
      << testing::describe(view->events());
  const auto uploads = device->uploads();
  ASSERT_EQ(uploads.size(), 1U);
  const auto& received = uploads[0].files.at(0);
  // The device reports the name as it stood in the form, with its escapes, whereas the screen
  // showed the plain name. Hence the two different expectations.
  EXPECT_EQ(received.file_name, escape_form_file_name(name));
  EXPECT_EQ(received.bytes, 4321U);
}

// Test names may hold only letters, digits and underscores, so the cases are numbered Name0 to
// Name5 instead of carrying the file names.
INSTANTIATE_TEST_SUITE_P(Names,
                         NamesTest,
                         ::testing::Values("two words.wav",
                                           "say \"hi\" it's.mp3",
                                           "new\nline.ogg",
                                           "back\\slash.flac",
                                           "Für Élise – ♫.wav",
                                           "日本語.mp3"),
                         [](const auto& param_info) { return "Name" + std::to_string(param_info.index); });

// How the device answers, and the line that gives.
struct AnswerCase {
  const char* name;
  sim::EndpointBehavior behavior;
  std::string line_prefix;  // the whole line when `whole` is set
  // False where the wording after the prefix isn't fixed by the case; then only the beginning of
  // the line is compared.
  bool whole;
};

class DeviceAnswers : public UploadQueueTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DeviceAnswers, GiveTheirLineAndTheRunGoesOn) {
  // Keeps the case in which the device never answers down to about a second. It replaces the
  // queue, so it comes before the enqueue.
  use_upload_timeout(1.0);
  device->device().set_behavior(UPLOAD_PATH, GetParam().behavior);
  const fs::path first = files.make_file("first.wav", 1000);
  const fs::path second = files.make_file("second.wav", 1000);
  // After the first result the device answers normally again.
  view->set_hook([&](const ViewEvent& event) {
    // The worker hands over the first result before it begins the second upload, so the device is
    // back to normal in time for second.wav.
    if (event.kind == ViewEvent::Kind::result) device->device().set_behavior(UPLOAD_PATH, sim::EndpointBehavior{});
  });

  enqueue({first, second});
  wait_for_done();

  const auto events = view->events();
  // The steps fill the indexes from 0 up to this one, so their number is the index of the result.
  const std::size_t result_at = steps_of("first.wav", 1000).size();
  ASSERT_GT(events.size(), result_at);
  const ViewEvent& first_result = events[result_at];
  ASSERT_EQ(first_result.kind, ViewEvent::Kind::result);
  // Searching backwards from position 0 can match only at the very start, which makes the rfind
  // below a "starts with" check.
  if (GetParam().whole)
    EXPECT_EQ(first_result.text, GetParam().line_prefix);
  else
    EXPECT_EQ(first_result.text.rfind(GetParam().line_prefix, 0), 0U) << first_result.text;
  EXPECT_EQ(first_result.entry, first_result.text + " (first.wav)");
  EXPECT_EQ(events[result_at + 1], progress(0));
  EXPECT_EQ(view->count(uploaded("second.wav")), 1U) << testing::describe(events);
  EXPECT_EQ(events.back(), info("Done."));
}

// Leaves the other settings of the behavior at their defaults, so the device still answers, just
// with this status and body.
sim::EndpointBehavior answer(int status, std::string body) {
  sim::EndpointBehavior behavior;
  behavior.status = status;
  behavior.body = std::move(body);
  return behavior;
}

sim::EndpointBehavior mode(sim::EndpointBehavior::Mode how) {
  sim::EndpointBehavior behavior;
  behavior.mode = how;
  return behavior;
}

// Two kinds of line are told apart. "Upload error: " is followed by the body as received, when the
// status isn't 200 or the JSON says something other than ok; an empty body leaves the prefix
// alone. "Error: " stands for a 200 answer that can't be parsed and for no answer at all.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    DeviceAnswers,
    ::testing::Values(
        AnswerCase{"ServerError", answer(500, "disk full"), "Upload error: disk full", true},
        AnswerCase{"StatusNotOk", answer(200, R"({"status": "busy"})"), R"(Upload error: {"status": "busy"})", true},
        AnswerCase{"EmptyErrorBody", answer(404, ""), "Upload error: ", true},
        // Not parsed when the status isn't 200, whatever it holds.
        AnswerCase{"JsonOkButNot200", answer(201, R"({"status": "ok"})"), R"(Upload error: {"status": "ok"})", true},
        AnswerCase{"Garbage", answer(200, "<html>garbage</html>"), "Error: ", false},
        AnswerCase{"ClosesTheConnection", mode(sim::EndpointBehavior::Mode::close_connection), "Error: ", false},
        AnswerCase{"NeverAnswers", mode(sim::EndpointBehavior::Mode::never_answer), "Error: ", false}),
    testing::CaseName());

TEST_F(UploadQueueTest, RefusedConnectionGivesAnErrorForEveryFile) {
  const fs::path first = files.make_file("first.wav", 1000);
  const fs::path second = files.make_file("second.wav", 1000);
  // Kept alive until the end of the test, so that the port goes on refusing while both files are
  // tried.
  const testing::RefusingPort refusing;
  queue->enqueue({first, second}, Endpoint{"127.0.0.1", refusing.port()});
  wait_for_done();
  const auto events = view->events();
  std::size_t errors = 0;
  // "Error: " is 7 characters long, so a longer text means that a reason follows. The reason
  // itself isn't compared.
  for (const ViewEvent& event : events)
    if (event.kind == ViewEvent::Kind::result && event.text.rfind("Error: ", 0) == 0 && event.text.size() > 7) ++errors;
  EXPECT_EQ(errors, 2U) << testing::describe(events);
  EXPECT_EQ(events.back(), info("Done."));
}

TEST_F(UploadQueueTest, GoneDisplayEndsTheRunQuietly) {
  const fs::path first = files.make_file("first.wav", MiB);
  const fs::path second = files.make_file("second.wav", MiB);
  // The first three changes are recorded and the fourth finds the display gone, which is why three
  // events are expected below.
  view->go_away_at(4);  // during the first file's first step
  enqueue({first, second});
  // wait_for_done can't be used, because a run that ends this way never shows "Done.". The end of
  // the worker is the only sign.
  ASSERT_TRUE(qvg::testing::wait_until([&] { return !queue->worker_running(); }));
  EXPECT_EQ(view->events().size(), 3U);
  // The second file is discarded with the run and doesn't wait for a later enqueue.
  EXPECT_EQ(queue->queued(), 0U);
  EXPECT_TRUE(device->uploads().empty());
  // Gives a stray late change time to arrive before the count is checked again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(view->events().size(), 3U) << "nothing after the display went away";
}

// Files of a Windows user, picked up on their wide paths and sent to the
// Linux build's simulated device beside the program: names outside the ANSI
// code page and a file of 5 GiB, counted and sent whole. Only beside that
// device, which the ctest entry qvg_beside_linux_device_uploads starts; it
// makes the files and checks in the device's log that each arrived whole
// under its own name.
TEST(BesideALinuxDevice, SendsFilesWholeUnderTheirOwnNames) {
  const char* folder = std::getenv("QVG_LINUX_DEVICE_FILES");
  if (folder == nullptr) {
    GTEST_SKIP()
        << "needs the Linux build's simulated device beside it; ctest runs it as qvg_beside_linux_device_uploads";
  }
  // The 5 is widened before the shift, as 5 << 30 doesn't fit a 32-bit int. The size, 5368709120
  // bytes, is above the 4294967296 that 32 bits can count, so a truncated size anywhere would
  // alter the steps or the upload.
  constexpr std::int64_t FIVE_GIB = std::int64_t{5} << 30;
  const struct {
    std::string name;
    // Must agree with the files prepared in the folder, because the expected steps are computed
    // from these numbers and not from the disk.
    std::int64_t size;
  } sent[] = {{"Björk – Jóga.flac", 15}, {"日本語.mp3", 15}, {"five.bin", FIVE_GIB}};
  std::vector<fs::path> paths;
  // Converted explicitly from UTF-8: on Windows a path built from a narrow string goes through the
  // ANSI code page, which can't hold all of these names.
  for (const auto& file : sent) paths.push_back(utf8_to_path(folder) / utf8_to_path(file.name));
  const auto view = std::make_shared<testing::UploadChangeRecorder>();
  const auto queue = UploadQueue::create(view);

  queue->enqueue(paths, Endpoint{.ip = "127.0.0.1", .port = HTTP_PORT});

  ASSERT_TRUE(qvg::testing::wait_until([&] { return view->count(info("Done.")) == 1 && !queue->worker_running(); },
                                       std::chrono::minutes(5)))
      << testing::describe(view->events());
  std::vector<ViewEvent> expected;
  for (const auto& file : sent) {
    const auto events = file_events(file.name, file.size, uploaded(file.name));
    expected.insert(expected.end(), events.begin(), events.end());
  }
  expected.push_back(info("Done."));
  EXPECT_EQ(view->events(), expected) << testing::describe(view->events());
}

}  // namespace
}  // namespace qvg
