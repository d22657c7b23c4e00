// The real program started on a copy of its directory, with one resource
// file removed or spoiled at a time. The probe plugin reports a painted
// window and then ends the run.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString BIN_DIR = QStringLiteral(QVG_BIN_DIR);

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
                                             QStringLiteral("*.ttf"), QStringLiteral("qel_vardek_gate")},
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

  StartupRun start() const {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), BIN_DIR + QStringLiteral("/plugins"));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvgprobe"));
    env.insert(QStringLiteral("QVG_PROBE_STARTUP"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.start(path(QStringLiteral("qel_vardek_gate")), {});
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

class MissingRequiredPicture : public StartupTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingRequiredPicture, EndsBeforeAnyWindowNamingTheFile) {
  const QString file = QString::fromLatin1(GetParam());
  ASSERT_TRUE(QFile::remove(path(file)));
  const StartupRun run = start();
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(run.window_painted);
  EXPECT_TRUE(run.errors.contains(file)) << run.errors.toStdString();
}

TEST_P(MissingRequiredPicture, EndsTooWhenThePictureCannotBeDecoded) {
  const QString file = QString::fromLatin1(GetParam());
  spoil(file, "\x89PNG but not really");
  const StartupRun run = start();
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(run.window_painted);
  EXPECT_TRUE(run.errors.contains(file)) << run.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachPicture, MissingRequiredPicture,
                         ::testing::Values("qel_vardek_button_send_music.png",
                                           "qel_vardek_button_update_vardek.png",
                                           "qel_vardek_button_chose_file.png",
                                           "qel_vardek_button_find_vardek.png",
                                           "qel_vardek_button_drop_zone.png",
                                           "qel_vardek_button_update_vardek_02.png",
                                           "qel_vardek_button_restart_vardek.png"));

TEST_F(StartupTest, ComesUpQuietlyWithAllResources) {
  const StartupRun run = start();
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
