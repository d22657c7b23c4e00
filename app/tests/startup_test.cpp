// The real program started on a copy of its directory, with one resource
// file removed or spoiled at a time. The probe plugin reports a painted
// window and then ends the run.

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
    const QStringList files = bin.entryList({QStringLiteral("*.png"), QStringLiteral("*.ico"),
                                             QStringLiteral("*.ttf"), PROGRAM},
                                            QDir::Files);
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

  // `scale` device pixels per logical pixel on the program's screen.
  StartupRun start(int scale = 1) const {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), BIN_DIR + QStringLiteral("/plugins"));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvgprobe"));
    env.insert(QStringLiteral("QVG_PROBE_STARTUP"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.start(path(PROGRAM), {});
    StartupRun run;
    if (!program.waitForFinished(20000)) {
      program.kill();
      program.waitForFinished();
      ADD_FAILURE() << "the program did not end";
      return run;
    }
    run.exit_code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    for (const QString& line : QString::fromLocal8Bit(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
      if (line.startsWith(QLatin1String("first_paint_ns"))) {
        run.window_painted = true;
      } else if (!line.startsWith(QLatin1String("rss_kib"))) {
        run.program_lines << line;
      }
    }
    run.errors = QString::fromLocal8Bit(program.readAllStandardError());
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
};

TEST_P(MissingRequiredPicture, EndsBeforeAnyWindowNamingTheFile) {
  ASSERT_TRUE(QFile::remove(path(file())));
  const StartupRun run = start(scale());
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(run.window_painted);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("the picture ") + QDir::toNativeSeparators(path(file())) + QStringLiteral(" is missing")))
      << run.errors.toStdString();
  // The program's own line is the only one that names the file: Qt's
  // reader says nothing of its own first.
  EXPECT_EQ(run.errors.count(QDir::toNativeSeparators(path(file()))), 1) << run.errors.toStdString();
}

TEST_P(MissingRequiredPicture, EndsTooWhenThePictureCannotBeDecoded) {
  spoil(file(), "\x89PNG but not really");
  const StartupRun run = start(scale());
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(run.window_painted);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("the picture ") + QDir::toNativeSeparators(path(file())) + QStringLiteral(" is missing")))
      << run.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachPicture, MissingRequiredPicture,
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
