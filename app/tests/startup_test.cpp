// The real program started on a copy of its directory, with one resource
// file removed or spoiled at a time. The probe plugin reports a painted
// window and then ends the run.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "special_files.h"

namespace {

const QString BIN_DIR = QStringLiteral(QVG_BIN_DIR);
const QString PROGRAM = QStringLiteral(QVG_PROGRAM);

struct StartupRun {
  int exit_code = -1;
  bool window_painted = false;
  QStringList program_lines;  // standard output without the probe's lines
  QString errors;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    const QDir bin(BIN_DIR);
    const QStringList files = bin.entryList(
        {QStringLiteral("*.png"), QStringLiteral("*.ico"), QStringLiteral("*.ttf"), PROGRAM}, QDir::Files);
    ASSERT_GE(files.size(), 10);
    for (const QString& file : files) ASSERT_TRUE(QFile::copy(bin.filePath(file), _dir.filePath(file)));
  }

  QString path(const QString& file) const { return _dir.filePath(file); }

  // Puts bytes that no decoder takes in the place of `file`.
  void spoil(const QString& file, const char* bytes) const {
    QFile spoiled(path(file));
    ASSERT_TRUE(spoiled.open(QIODevice::WriteOnly | QIODevice::Truncate));
    spoiled.write(bytes);
  }

  // The @2x pictures of the copy.
  QStringList double_size_files() const {
    return QDir(_dir.path()).entryList({QStringLiteral("*@2x.png")}, QDir::Files);
  }

  // A runtime folder of the test's own: the program finds no other copy
  // running there, and leaves its lock and socket there.
  QString runtime_dir() const { return _dir.filePath(QStringLiteral("runtime")); }
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(runtime_dir());
    QFile::setPermissions(runtime_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir());
    return env;
  }

  // What the program wrote and how it ended: -1 when it did not end
  // normally, or not in time.
  struct Ended {
    int exit_code = -1;
    QString output;
    QString errors;
  };
  Ended run_program(const QProcessEnvironment& env, const QStringList& arguments) const {
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(path(PROGRAM), arguments);
    Ended ended;
    if (!program.waitForFinished(20000)) {
      program.kill();
      program.waitForFinished();
      ADD_FAILURE() << "the program did not end";
      return ended;
    }
    ended.exit_code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    // Windows' C library writes each line end as "\r\n".
    ended.output =
        QString::fromUtf8(program.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ended.errors =
        QString::fromUtf8(program.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return ended;
  }

  // `scale` device pixels per logical pixel on the program's screen.
  StartupRun start(int scale = 1) const { return start_in(environment(), scale); }
  StartupRun start_in(QProcessEnvironment env, int scale = 1) const {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), BIN_DIR + QStringLiteral("/plugins"));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvgprobe"));
    env.insert(QStringLiteral("QVG_PROBE_STARTUP"), QStringLiteral("1"));
    const Ended ended = run_program(env, {});
    StartupRun run;
    run.exit_code = ended.exit_code;
    for (const QString& line : ended.output.split(u'\n', Qt::SkipEmptyParts)) {
      if (line.startsWith(QLatin1String("first_paint_ns"))) {
        run.window_painted = true;
      } else if (!line.startsWith(QLatin1String("rss_kib"))) {
        run.program_lines << line;
      }
    }
    run.errors = ended.errors;
    return run;
  }

 private:
  QTemporaryDir _dir;
};

// A required picture and the screen's scale; at 2 the picture's @2x file is
// there and good, and the 1× file is required all the same.
struct RequiredCase {
  const char* file;
  int scale;
};

void PrintTo(const RequiredCase& c, std::ostream* out) { *out << c.file << ", scale " << c.scale; }

std::vector<RequiredCase> every_required_picture_at_both_scales() {
  std::vector<RequiredCase> cases;
  for (const int scale : {1, 2})
    for (const char* file : {"qel_vardek_button_send_music.png",
                             "qel_vardek_button_update_vardek.png",
                             "qel_vardek_button_chose_file.png",
                             "qel_vardek_button_find_vardek.png",
                             "qel_vardek_button_drop_zone.png",
                             "qel_vardek_button_update_vardek_02.png",
                             "qel_vardek_button_restart_vardek.png"})
      cases.push_back({file, scale});
  return cases;
}

class MissingRequiredPicture : public StartupTest, public ::testing::WithParamInterface<RequiredCase> {
 protected:
  QString file() const { return QString::fromLatin1(GetParam().file); }
  int scale() const { return GetParam().scale; }

  // Starts the program, which must end before any window, with the line
  // that names the picture.
  StartupRun start_and_expect_the_end() const {
    const StartupRun run = start(scale());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(run.window_painted);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("the picture ") + QDir::toNativeSeparators(path(file())) +
                                    QStringLiteral(" is missing")))
        << run.errors.toStdString();
    return run;
  }
};

TEST_P(MissingRequiredPicture, EndsBeforeAnyWindowNamingTheFile) {
  ASSERT_TRUE(QFile::remove(path(file())));
  const StartupRun run = start_and_expect_the_end();
  // The program's own line is the only one that names the file: Qt's
  // reader says nothing of its own first.
  EXPECT_EQ(run.errors.count(QDir::toNativeSeparators(path(file()))), 1) << run.errors.toStdString();
}

TEST_P(MissingRequiredPicture, EndsTooWhenThePictureCannotBeDecoded) {
  spoil(file(), "\x89PNG but not really");
  start_and_expect_the_end();
}

INSTANTIATE_TEST_SUITE_P(EachPicture,
                         MissingRequiredPicture,
                         ::testing::ValuesIn(every_required_picture_at_both_scales()));

TEST_F(StartupTest, ComesUpQuietlyWithAllResources) {
  const StartupRun run = start();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.window_painted);
  EXPECT_TRUE(run.program_lines.isEmpty()) << run.program_lines.join(u'\n').toStdString();
}

TEST_F(StartupTest, ComesUpQuietlyAtTwiceTheDensity) {
  ASSERT_EQ(double_size_files().size(), 8);
  const StartupRun run = start(2);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.window_painted);
  EXPECT_TRUE(run.program_lines.isEmpty()) << run.program_lines.join(u'\n').toStdString();
}

// The @2x files are optional: without them, or with every one of them
// broken, the window comes up at 2× with its 1× pictures and says nothing.
TEST_F(StartupTest, AtTwiceTheDensityMissingOrBrokenDoubleSizeFilesAreNotMentioned) {
  const QStringList sharp = double_size_files();
  ASSERT_EQ(sharp.size(), 8);
  for (const bool remove : {true, false}) {
    for (const QString& file : sharp) {
      if (remove) {
        ASSERT_TRUE(QFile::remove(path(file)));
      } else {
        spoil(file, "\x89PNG but not really");
      }
    }
    const StartupRun run = start(2);
    EXPECT_EQ(run.exit_code, 0) << (remove ? "removed" : "broken");
    EXPECT_TRUE(run.window_painted) << (remove ? "removed" : "broken");
    EXPECT_TRUE(run.program_lines.isEmpty()) << run.program_lines.join(u'\n').toStdString();
    EXPECT_FALSE(run.errors.contains(QLatin1String(".png"))) << run.errors.toStdString();
  }
}

// At 1× the @2x files are never opened: each is a FIFO with no writer, on
// which an open would wait for good and the run would not end.
TEST_F(StartupTest, AtSingleDensityNoDoubleSizeFileIsOpened) {
  const QStringList sharp = double_size_files();
  ASSERT_EQ(sharp.size(), 8);
  for (const QString& file : sharp) {
    ASSERT_TRUE(QFile::remove(path(file)));
    if (const auto why_not = qvg::testing::make_fifo(QFileInfo(path(file)).filesystemFilePath())) {
      GTEST_SKIP() << *why_not;
    }
  }
  const StartupRun run = start(1);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.window_painted);
  EXPECT_TRUE(run.program_lines.isEmpty()) << run.program_lines.join(u'\n').toStdString();
}

// The running copy that cannot listen for later starts (a folder lies where
// its socket would) says why and lets the lock go, so that the next start
// takes its place instead of waiting for it; a start without a private
// place for the lock and the socket says so. Each in one line, and the
// window comes up all the same.
TEST_F(StartupTest, SaysWhyLaterStartsWillOpenWindowsOfTheirOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "the place is a runtime folder on Unix alone";
#else
  ASSERT_TRUE(QDir().mkpath(runtime_dir() + QStringLiteral("/qel_vardek_gate.socket/taken")));
  const StartupRun blocked = start();
  EXPECT_EQ(blocked.exit_code, 0);
  EXPECT_TRUE(blocked.window_painted);
  EXPECT_TRUE(blocked.errors.contains(QStringLiteral("qel_vardek_gate: cannot take files from later starts (")))
      << blocked.errors.toStdString();
  EXPECT_TRUE(blocked.errors.contains(QStringLiteral("); the next start opens a window of its own\n")))
      << blocked.errors.toStdString();

  // A runtime folder open to others, and in the temporary folder a file
  // where the program's own folder would be.
  QProcessEnvironment env = environment();
  QFile::setPermissions(runtime_dir(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther);
  const QString temp = path(QStringLiteral("temp"));
  ASSERT_TRUE(QDir().mkpath(temp));
  QFile in_the_way(temp + QStringLiteral("/qel_vardek_gate-") + QString::number(::geteuid()));
  ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
  in_the_way.close();
  env.insert(QStringLiteral("TMPDIR"), temp);
  const StartupRun placeless = start_in(env);
  EXPECT_EQ(placeless.exit_code, 0);
  EXPECT_TRUE(placeless.window_painted);
  // Qt may add a word of its own about the runtime folder; the program's is
  // its one line.
  QStringList own;
  for (const QString& line : placeless.errors.split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("qel_vardek_gate: "))) own << line;
  }
  EXPECT_EQ(own,
            QStringList{QStringLiteral("qel_vardek_gate: no private folder for the lock and socket that find the "
                                       "copy already running; each start opens a window of its own")})
      << placeless.errors.toStdString();
#endif
}

// A start with these arguments on the X11 platform with no display to
// reach: only a start that ends before the application object exists can
// end well.
class CommandLineTest : public StartupTest {
 protected:
  Ended run(const QStringList& arguments) const {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return run_program(env, arguments);
  }
  // What the start left in the runtime folder: a start that got as far as
  // looking for a running copy leaves the lock's file.
  QStringList runtime_files() const { return QDir(runtime_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

TEST_F(CommandLineTest, HelpNeedsNoDisplay) {
  // --help wins wherever it stands, over a mistake before it too.
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("a.mp3"), QStringLiteral("--help")},
        QStringList{QStringLiteral("-x"), QStringLiteral("--to="), QStringLiteral("-h")}}) {
    const Ended help = run(arguments);
    EXPECT_EQ(help.exit_code, 0) << arguments.join(u' ').toStdString();
    EXPECT_TRUE(help.output.startsWith(QStringLiteral("Usage: qel_vardek_gate [OPTION]... [FILE]...\n")))
        << help.output.toStdString();
    EXPECT_TRUE(help.output.contains(QStringLiteral("--version"))) << help.output.toStdString();
    EXPECT_EQ(help.errors, QString());
    EXPECT_EQ(runtime_files(), QStringList());
  }
}

TEST_F(CommandLineTest, VersionNeedsNoDisplay) {
  const Ended version = run({QStringLiteral("--version")});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, QStringLiteral("qel_vardek_gate " QVG_TEST_VERSION "\n"));
  EXPECT_EQ(version.errors, QString());
}

TEST_F(CommandLineTest, AWrongOptionEndsTheStartBeforeAnythingElse) {
  for (const QStringList& arguments : {QStringList{QStringLiteral("--bogus")},
                                       QStringList{QStringLiteral("a.mp3"), QStringLiteral("-x")},
                                       QStringList{QStringLiteral("-platform")},
                                       QStringList{QStringLiteral("--to="), QStringLiteral("a.mp3")},
                                       QStringList{QStringLiteral("--to"), QStringLiteral("--find")}}) {
    const Ended wrong = run(arguments);
    EXPECT_EQ(wrong.exit_code, 2) << arguments.join(u' ').toStdString();
    EXPECT_EQ(wrong.output, QString());
    const QStringList lines = wrong.errors.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << wrong.errors.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("qel_vardek_gate: "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Try 'qel_vardek_gate --help' for more information."));
    // It never looked for a running copy, nor got to the display.
    EXPECT_EQ(runtime_files(), QStringList());
  }
}

TEST_F(StartupTest, OptionalFilesMissingChangeNothingVisibleOnStandardOutput) {
  for (const char* file : {"qel_vardek_logo_app.png", "qel-vardek-logo.ico", "ChakraPetch-Regular.ttf"})
    ASSERT_TRUE(QFile::remove(path(QString::fromLatin1(file))));
  const StartupRun run = start();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.window_painted);
  EXPECT_TRUE(run.program_lines.isEmpty()) << run.program_lines.join(u'\n').toStdString();
}

TEST_F(StartupTest, UndecodableLogoPrintsOneLineAndTheWindowComesUp) {
  spoil(QStringLiteral("qel_vardek_logo_app.png"), "this is no picture");
  const StartupRun run = start();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.window_painted);
  ASSERT_EQ(run.program_lines.size(), 1) << run.program_lines.join(u'\n').toStdString();
  EXPECT_TRUE(run.program_lines.first().startsWith(QLatin1String("[logo] load error: ")));
  EXPECT_GT(run.program_lines.first().size(), QStringLiteral("[logo] load error: ").size());
}

}  // namespace
