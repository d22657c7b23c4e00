// What the desktop hears of an upload run: the notice at its end, as a table
// of runs, and the launcher entry's progress and count as a run goes on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "run_summary.h"

namespace qvg {
namespace {

// One file's result as the run hears of it.
struct Result {
  // Handed to file_done as the outcome. In the table only a false one puts text in the notice's
  // body.
  bool uploaded;
  // For a failure, the text the notice quotes, file name included. A success has one too, yet the
  // all-sent cases expect an empty body, so it must not surface there.
  std::string entry;
};

Result ok(const std::string& name) { return {true, "Uploaded: " + name}; }
Result failed(const std::string& line) { return {false, line}; }

struct NoticeCase {
  const char* name;
  // The files added before the first result. It is the "of N" in the summary, so each row's
  // results have to match it in number.
  std::size_t files;
  std::vector<Result> results;
  // An active window expects no notice, whether or not a file failed.
  WindowFocus window;
  // With markup the quoted entry must arrive with &, < and > escaped; with plain it arrives
  // unchanged.
  NoticeBody body;
  // Empty when the run should end without a notice.
  std::optional<RunNotice> notice;
};

using testing::PrintTo;

// Plays a whole run in the order the tally needs: start, the file count, one result per file, then
// end. Without the last step run_end_notice returns nothing, as NoneWhileTheRunGoesOn checks.
UploadTally ended_run(const NoticeCase& c) {
  UploadTally run;
  run.start();
  run.add(c.files);
  for (const Result& result : c.results) run.file_done(result.uploaded, result.entry);
  run.end();
  return run;
}

std::vector<Result> many(std::size_t count, const Result& result) { return std::vector<Result>(count, result); }

// Takes its first list by value, so it can append to that copy and calls can be nested to keep the
// results in run order.
std::vector<Result> joined(std::vector<Result> a, const std::vector<Result>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RunEndNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(RunEndNotice, TellsHowTheRunWent) {
  const NoticeCase& c = GetParam();
  const std::optional<RunNotice> notice = run_end_notice(ended_run(c), c.window, c.body);
  // Fatal on a mismatch, so once past it both optionals are filled or both are empty, and testing
  // one is enough before reading the two.
  ASSERT_EQ(notice.has_value(), c.notice.has_value());
  if (notice) {
    EXPECT_EQ(notice->summary, c.notice->summary);
    EXPECT_EQ(notice->body, c.notice->body);
  }
}

// 338 characters, all ASCII, so the substr(0, 200) in its row counts bytes and characters alike:
// 20 of opening text and 180 of the x's.
const std::string LONG_PAGE = "Upload error: <html>" + std::string(300, 'x') + "</html> (page.mp3)";
// 200 characters of which some take two bytes: the cut counts characters.
const std::string ACCENTED = "Error: " + std::string(60, 'a') + [] {
  std::string s;
  // Two bytes each in UTF-8. The 200-character cut keeps 7 + 60 + 133 characters, which is 7 + 60
  // + 2 * 133 = 333 bytes. A cut at 200 bytes would leave 133 bytes for these letters, an odd
  // number, and split the 67th.
  for (int i = 0; i < 140; ++i) s += "\u00e9";
  return s;
}() + "zzz (\u00e9t\u00e9.mp3)";

// In the first row 5 + 1 + 193 + 1 makes 200 results with two failures, hence 198 sent; the body
// quotes the sixth result, not the last. The ellipsis belongs only to entries over 200 characters:
// the row with exactly 200 expects none.
INSTANTIATE_TEST_SUITE_P(
    Table,
    RunEndNotice,
    ::testing::Values(
        NoticeCase{
            "two_of_two_hundred_failed",
            200,
            joined(joined(many(5, ok("a.mp3")), {failed("Upload error: disk full (b.mp3)")}),
                   joined(many(193, ok("c.mp3")), {failed("Error: Connection refused (d.mp3)")})),
            WindowFocus::inactive,
            NoticeBody::plain,
            RunNotice{"Sent 198 of 200 files to VARDEK", "2 files failed, the first: Upload error: disk full (b.mp3)"}},
        NoticeCase{"all_sent",
                   3,
                   many(3, ok("a.mp3")),
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 3 of 3 files to VARDEK", ""}},
        NoticeCase{"one_file_sent",
                   1,
                   {ok("a.mp3")},
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 1 of 1 file to VARDEK", ""}},
        NoticeCase{"one_file_failed",
                   1,
                   {failed("Error: Connection refused (a.mp3)")},
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 0 of 1 file to VARDEK", "1 file failed: Error: Connection refused (a.mp3)"}},
        NoticeCase{"every_file_failed",
                   2,
                   many(2, failed("Upload error:  (a.mp3)")),
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 0 of 2 files to VARDEK", "2 files failed, the first: Upload error:  (a.mp3)"}},
        NoticeCase{"window_active",
                   200,
                   joined(many(199, ok("a.mp3")), {failed("Error: gone (b.mp3)")}),
                   WindowFocus::active,
                   NoticeBody::plain,
                   std::nullopt},
        NoticeCase{"window_active_all_sent", 1, {ok("a.mp3")}, WindowFocus::active, NoticeBody::plain, std::nullopt},
        NoticeCase{"run_without_files", 0, {}, WindowFocus::inactive, NoticeBody::plain, std::nullopt},
        // The device's words as they came, unless the service reads markup.
        NoticeCase{"plain_text_service",
                   1,
                   {failed("Upload error: <b>full</b> & done (a.mp3)")},
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 0 of 1 file to VARDEK", "1 file failed: Upload error: <b>full</b> & done (a.mp3)"}},
        NoticeCase{"markup_service",
                   1,
                   {failed("Upload error: <b>full</b> & done (a.mp3)")},
                   WindowFocus::inactive,
                   NoticeBody::markup,
                   RunNotice{"Sent 0 of 1 file to VARDEK",
                             "1 file failed: Upload error: &lt;b&gt;full&lt;/b&gt; &amp; done (a.mp3)"}},
        NoticeCase{"long_failure_cut",
                   2,
                   {ok("a.mp3"), failed(LONG_PAGE)},
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 1 of 2 files to VARDEK", "1 file failed: " + LONG_PAGE.substr(0, 200) + "\u2026"}},
        NoticeCase{"cut_between_characters",
                   1,
                   {failed(ACCENTED)},
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 0 of 1 file to VARDEK",
                             "1 file failed: " + ACCENTED.substr(0, 7 + 60 + 2 * 133) + "\u2026"}},
        NoticeCase{"exactly_the_limit",
                   1,
                   {failed(std::string(200, 'e'))},
                   WindowFocus::inactive,
                   NoticeBody::plain,
                   RunNotice{"Sent 0 of 1 file to VARDEK", "1 file failed: " + std::string(200, 'e')}}),
    testing::CaseName());

// Everything else calls for a notice here, a failed file and an inactive window; only end() is
// absent.
TEST(RunEndNotice, NoneWhileTheRunGoesOn) {
  UploadTally run;
  run.start();
  run.add(2);
  run.file_done(false, "Error: gone (a.mp3)");
  EXPECT_EQ(run_end_notice(run, WindowFocus::inactive, NoticeBody::plain), std::nullopt);
}

// start() has to clear the counts and the first failure. If they carried over, the second notice
// would read 2 of 3 files sent and still quote a.mp3's error.
TEST(RunEndNotice, ANewRunForgetsTheLastOne) {
  UploadTally run;
  run.start();
  run.add(2);
  run.file_done(false, "Error: gone (a.mp3)");
  run.file_done(true, "Uploaded: b.mp3");
  run.end();
  run.start();
  run.add(1);
  run.file_done(true, "Uploaded: c.mp3");
  run.end();
  EXPECT_EQ(run_end_notice(run, WindowFocus::inactive, NoticeBody::plain),
            (RunNotice{"Sent 1 of 1 file to VARDEK", ""}));
}

// The launcher entry after each step of one run.
TEST(LauncherEntryState, FollowsTheRunsFilesAndClearsAtItsEnd) {
  UploadTally run;
  EXPECT_EQ(launcher_state(run), LauncherState{}) << "before any run";
  struct Step {
    const char* what;
    std::function<void()> act;
    LauncherState shown;
  };
  // Progress is finished files over added files, and the count is those still to go. After one of
  // four that is 0.25 and 3; four more joining make it 1/8 and 7, so progress can fall. A failed
  // file counts as finished: 2/8 and 6. The steps share one run, so their order matters.
  const Step steps[] = {
      {"started with four files",
       [&] {
         run.start();
         run.add(4);
       },
       {0.0, true, 4, true}},
      {"first file sent", [&] { run.file_done(true, "Uploaded: a.mp3"); }, {0.25, true, 3, true}},
      {"four more join", [&] { run.add(4); }, {0.125, true, 7, true}},
      {"a file failed", [&] { run.file_done(false, "Error: gone (b.mp3)"); }, {0.25, true, 6, true}},
      {"the rest",
       [&] {
         // Eight files were added and two are finished, so six results bring the count to zero.
         for (int i = 0; i < 6; ++i) run.file_done(true, "Uploaded: c.mp3");
       },
       {1.0, true, 0, true}},
      {"Done.", [&] { run.end(); }, {}},
      {"a run with no file", [&] { run.start(); }, {}},
      {"a file of a run never told of it", [&] { run.file_done(true, "Uploaded: d.mp3"); }, {1.0, true, 0, true}},
  };
  // The last step reports a result with no file added: the state must show one of one finished,
  // not a count below zero.
  for (const Step& step : steps) {
    step.act();
    const LauncherState state = launcher_state(run);
    // The message prints only the two numbers. If both match, one of the state's flags differs.
    EXPECT_EQ(state, step.shown) << step.what << ": progress " << state.progress << ", count " << state.count;
  }
}

}  // namespace
}  // namespace qvg
