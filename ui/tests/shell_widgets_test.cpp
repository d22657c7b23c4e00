#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "flat_progress_bar.h"
#include "image_label.h"
#include "resources.h"
#include "screenful.h"
#include "text_label.h"
#include "qt_message_log.h"

namespace qvg {
namespace {

QPixmap solid(int w, int h, const QColor& colour) {
  QPixmap picture(w, h);
  picture.fill(colour);
  return picture;
}

int brightness(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

TEST(ImageLabel, PressRunsTheHandlerInEitherLookButOnlyForTheLeftButton) {
  QWidget parent;
  ImageLabel label(&parent, QStringLiteral("btn"), solid(20, 10, Qt::white), Qt::black, QRect(0, 0, 40, 20));
  int presses = 0;
  label.bind_press([&] { ++presses; });
  EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);

  QTest::mousePress(&label, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  QTest::mouseRelease(&label, Qt::LeftButton);
  EXPECT_EQ(presses, 1) << "the release must not run the handler again";
  QTest::mousePress(&label, Qt::RightButton);
  EXPECT_EQ(presses, 1);

  label.set_look_enabled(false);
  QTest::mousePress(&label, Qt::LeftButton);
  EXPECT_EQ(presses, 2);

  label.bind_press([&] { presses += 10; });
  QTest::mousePress(&label, Qt::LeftButton);
  EXPECT_EQ(presses, 12) << "a new binding replaces the old one";
  label.unbind_press();
  QTest::mousePress(&label, Qt::LeftButton);
  EXPECT_EQ(presses, 12);
}

TEST(ImageLabel, ShowsThePictureCentredAndCutAndDimsItWhenDisabled) {
  QWidget parent;
  // A 60 × 10 picture in a 40 × 20 box: centred, so it starts 10 px left of
  // the box and 5 px below its top.
  QPixmap picture(60, 10);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.fillRect(0, 0, 10, 10, Qt::red);  // falls outside the box
    painter.fillRect(10, 0, 1, 10, Qt::green);
  }
  ImageLabel label(&parent, QStringLiteral("btn"), picture, QColor(0x20, 0x20, 0x20), QRect(0, 0, 40, 20));
  const QImage shown = label.grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(0, 10)), QColor(Qt::green));
  EXPECT_EQ(QColor(shown.pixel(20, 2)), QColor(0x20, 0x20, 0x20)) << "background above the picture";
  EXPECT_EQ(QColor(shown.pixel(20, 10)), QColor(Qt::white));

  label.set_look_enabled(false);
  const QImage dimmed = label.grab().toImage();
  EXPECT_LT(brightness(dimmed, 20, 10), brightness(shown, 20, 10) - 60);
  EXPECT_EQ(QColor(dimmed.pixel(20, 2)), QColor(0x20, 0x20, 0x20)) << "only the picture dims";
}

TEST(TextLabel, ShowsMarkupAsPlainTextAndTakesItsNaturalSize) {
  QWidget parent;
  TextLabel label(
      &parent, QStringLiteral("info_lbl"), QStringLiteral("x"), Qt::white, Qt::black, chakra_font(9), QPoint(35, 160));
  const QSize small = label.size();
  label.set_text(QStringLiteral("<b>500</b> <a href='x'>error</a>"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), QStringLiteral("<b>500</b> <a href='x'>error</a>"));
  EXPECT_GT(label.width(), small.width());
  EXPECT_EQ(label.pos(), QPoint(35, 160));

  label.set_text(QStringLiteral("one\ntwo\nthree"));
  EXPECT_GT(label.height(), 2 * small.height());
}

// Texts of every kind a label is given: the device's answers end up here.
const QString LABEL_TEXTS[] = {
    QString(),
    QStringLiteral(" "),
    QStringLiteral("Done."),
    QStringLiteral("51.2 MB / 5.0 GB"),
    QStringLiteral("Vardek offline \u2013 click \u201CFind VARDEK\u201D first."),
    QStringLiteral("fi ffi AV To Wa."),
    QStringLiteral("trailing spaces   "),
    QStringLiteral("tab\tstop"),
    QStringLiteral("one\ntwo"),
    QStringLiteral("trailing\n"),
    QStringLiteral("carriage\rreturn"),
    QStringLiteral("nul\u0000inside"),
    QStringLiteral("\u65E5\u672C\u8A9E \u0444\u0430\u0439\u043B \U0001F3B5"),
    QStringLiteral("\u0645\u0631\u062D\u0628\u0627"),
    QStringLiteral("Uploaded: \u05E9\u05D9\u05E8.mp3"),
    QStringLiteral("&amp; <b>bold</b> &x"),
    QString(400, QLatin1Char('W')),
};

// The label sizes itself without QLabel's hint, which lays its text out
// three times; the two must agree on every kind of text it is given.
TEST(TextLabel, NaturalSizeIsQLabelsOwnSizeHint) {
  QWidget parent;
  for (const int points : {9, 10, 16}) {
    TextLabel label(&parent, QStringLiteral("lbl"), QString(), Qt::white, Qt::black, chakra_font(points), QPoint(0, 0));
    for (const QString& text : LABEL_TEXTS) {
      label.set_text(text);
      EXPECT_EQ(label.natural_size(), label.sizeHint()) << points << " pt: " << text.toStdString();
      EXPECT_EQ(label.size(), label.sizeHint()) << points << " pt: " << text.toStdString();
    }
  }
}

// A plain QLabel that draws as `label` should.
void set_up_like(QLabel& reference, const TextLabel& label) {
  reference.setTextFormat(Qt::PlainText);
  reference.setMargin(label.margin());
  reference.setAutoFillBackground(true);
  reference.setPalette(label.palette());
  reference.setFont(label.font());
  reference.move(label.pos());
}

// What a screen can show of a widget's picture: the label keeps no more of
// a text than that (screenful.h), so beyond it the two may differ.
QImage as_shown(QWidget& widget) {
  const QSize area = screen_area(widget);
  return widget.grab().toImage().copy(
      0, 0, std::min(widget.width(), area.width()), std::min(widget.height(), area.height()));
}

// A one-line text is drawn from the label's own layout; every text must
// come out pixel for pixel as a QLabel set up the same way draws it.
TEST(TextLabel, DrawsEveryTextAsQLabelDoes) {
  QWidget parent;
  const QColor foreground(0x9a, 0x9a, 0x9a), background(0x20, 0x20, 0x20);
  for (const int points : {9, 11}) {
    TextLabel label(
        &parent, QStringLiteral("lbl"), QString(), foreground, background, chakra_font(points), QPoint(0, 0));
    QLabel reference(&parent);
    set_up_like(reference, label);
    for (const QString& text : LABEL_TEXTS) {
      label.set_text(text);
      reference.setText(text);
      reference.resize(label.size());
      EXPECT_EQ(as_shown(label), as_shown(reference)) << points << " pt: " << text.toStdString();
    }
    // A text set past set_text, or a font changed after it, is QLabel's to draw.
    label.setText(QStringLiteral("set past it"));
    reference.setText(QStringLiteral("set past it"));
    EXPECT_EQ(label.grab().toImage(), reference.grab().toImage()) << points << " pt";
  }
}

// What the window shows of a long text is what a QLabel given all of it
// shows there, pixel for pixel.
TEST(TextLabel, ShowsInItsWindowWhatAQLabelGivenTheWholeTextShows) {
  QWidget window;
  window.resize(980, 640);
  const QPoint at(35, 160);
  TextLabel label(&window, QStringLiteral("info_lbl"), QString(), Qt::white, Qt::black, chakra_font(9), at);
  QLabel reference(&window);
  set_up_like(reference, label);
  // Narrow characters on long lines, many more lines than the window holds.
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines.push_back(QString::number(i) + QString(700, QLatin1Char(i % 2 == 0 ? '.' : 'i')));
  const QString text = QStringLiteral("Update error: ") + lines.join(QLatin1Char('\n'));
  label.set_text(text);
  reference.setText(text);
  reference.resize(reference.sizeHint());
  ASSERT_NE(label.text(), text) << "the text is longer than a screen, or the test shows nothing";
  const QRect in_window(QPoint(0, 0), window.size() - QSize(at.x(), at.y()));
  EXPECT_EQ(label.grab(in_window).toImage(), reference.grab(in_window).toImage());
}

TEST(FlatProgressBar, FillsFromTheLeftInProportionWithoutShading) {
  QWidget parent;
  FlatProgressBar bar(&parent,
                      QStringLiteral("pb"),
                      BarColours{QColor(0x3a, 0x3c, 0x41), QColor(0x3a, 0x3c, 0x41), QColor(0xff, 0x37, 0x5f)},
                      QRect(0, 0, 900, 4));
  bar.set_value(25.0);
  const QImage quarter = bar.grab().toImage();
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(QColor(quarter.pixel(10, y)), QColor(0xff, 0x37, 0x5f));
    EXPECT_EQ(QColor(quarter.pixel(224, y)), QColor(0xff, 0x37, 0x5f));
    EXPECT_EQ(QColor(quarter.pixel(226, y)), QColor(0x3a, 0x3c, 0x41));
  }
  bar.set_value(250.0);
  EXPECT_EQ(bar.value(), 100.0);
  bar.set_value(-3.0);
  EXPECT_EQ(bar.value(), 0.0);
}

TEST(FlatProgressBar, DrawsItsBorderUnderTheBarAndOverTheTrough) {
  const QColor trough(0x10, 0x20, 0x30), border(0xa0, 0xb0, 0xc0), fill(0xff, 0x37, 0x5f);
  QWidget parent;
  FlatProgressBar bar(&parent, QStringLiteral("pb"), BarColours{trough, border, fill}, QRect(0, 0, 100, 6));
  const QImage empty = bar.grab().toImage();
  for (const QPoint edge : {QPoint(0, 0), QPoint(99, 5), QPoint(0, 3), QPoint(99, 2), QPoint(50, 0), QPoint(50, 5)}) {
    EXPECT_EQ(QColor(empty.pixel(edge)), border) << edge.x() << "," << edge.y();
  }
  EXPECT_EQ(QColor(empty.pixel(1, 1)), trough);
  EXPECT_EQ(QColor(empty.pixel(98, 4)), trough);

  bar.set_value(50.0);
  const QImage half = bar.grab().toImage();
  EXPECT_EQ(QColor(half.pixel(0, 0)), fill);
  EXPECT_EQ(QColor(half.pixel(49, 5)), fill);
  EXPECT_EQ(QColor(half.pixel(50, 0)), border);
  EXPECT_EQ(QColor(half.pixel(50, 2)), trough);
}

// The bar repaints only the columns a new value changes; what the window
// shows afterwards must be what a full repaint would show.
TEST(FlatProgressBar, OnScreenMatchesItsValueAfterGrowingAndShrinking) {
  const QColor trough(0x3a, 0x3c, 0x41), fill(0xff, 0x37, 0x5f);
  QWidget window;
  window.resize(200, 20);
  FlatProgressBar bar(&window, QStringLiteral("pb"), BarColours{trough, trough, fill}, QRect(0, 8, 200, 4));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const struct {
    double value;
    int filled;
  } steps[] = {{37.3, 75}, {80.0, 160}, {12.0, 24}, {12.1, 24}, {100.0, 200}, {0.0, 0}};
  for (const auto& step : steps) {
    bar.set_value(step.value);
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(QColor(shown.pixel(x, 9)), x < step.filled ? fill : trough) << "value " << step.value << ", x " << x;
    }
  }
}

// The reader is told the format and never guesses it from the data.
TEST(ReadPicture, DecodesOnlyTheFormatItIsTold) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage red(6, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QString png = dir.filePath(QStringLiteral("red.png"));
  const QString bmp_named_png = dir.filePath(QStringLiteral("bmp.png"));
  ASSERT_TRUE(red.save(png, "PNG"));
  ASSERT_TRUE(red.save(bmp_named_png, "BMP"));

  const QImage read = read_picture(png, "png");
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), QSize(6, 4));
  EXPECT_EQ(QColor(read.pixel(5, 3)), QColor(Qt::red));

  QString error;
  EXPECT_TRUE(read_picture(bmp_named_png, "png", &error).isNull());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(read_picture(dir.filePath(QStringLiteral("absent.png")), "png", &error).isNull());
}

// A resource directory of the test's own, holding "pic.png" and whatever a
// test puts beside it.
class LoadRequiredPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Fixed before the directory moves, as main fixes it at start-up.
    chakra_ttf_path();
    _saved_dir = resource_dir();
    set_resource_dir_for_tests(dir.path());
    ASSERT_TRUE(single.save(dir.filePath(QStringLiteral("pic.png")), "PNG"));
  }
  void TearDown() override { set_resource_dir_for_tests(_saved_dir); }

  void write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Every pixel its own colour, so that no other picture passes for it;
  // opaque, so that a pixmap gives back its exact pixels.
  static QImage pattern(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 20 + seed, y * 30, (x + y) % 2 * 255));
    return image;
  }
  static QImage pixels(const QPixmap& picture) { return picture.toImage().convertToFormat(QImage::Format_ARGB32); }

  QTemporaryDir dir;
  const QImage single = pattern(6, 4, 0);
  const QImage twice = pattern(12, 8, 7);

 private:
  QString _saved_dir;
};

TEST_F(LoadRequiredPicture, AtDensityTwoTakesTheDoubleSizeRenderingShownAtThePicturesSize) {
  ASSERT_TRUE(twice.save(dir.filePath(QStringLiteral("pic@2x.png")), "PNG"));
  const QPixmap sharp = load_required_picture(QStringLiteral("pic.png"), 2);
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
  EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(6, 4));
  EXPECT_EQ(pixels(sharp), twice);

  const QPixmap plain = load_required_picture(QStringLiteral("pic.png"), 1);
  EXPECT_EQ(plain.devicePixelRatio(), 1.0);
  EXPECT_EQ(pixels(plain), single) << "at density 1 the @2x file plays no part";
}

// Whatever is wrong with the @2x file, the picture itself is shown, and
// nothing is said about it.
TEST_F(LoadRequiredPicture, APoorDoubleSizeRenderingGivesWayToThePictureSilently) {
  QByteArray wrong_size, same_size;
  {
    QBuffer buffer(&wrong_size);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(pattern(10, 8, 7).save(&buffer, "PNG"));
  }
  {
    QBuffer buffer(&same_size);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(pattern(6, 4, 7).save(&buffer, "PNG"));
  }
  const struct {
    const char* what;
    std::optional<QByteArray> bytes;  // none: no @2x file at all
  } cases[] = {
      {"missing", std::nullopt},
      {"undecodable", QByteArrayLiteral("\x89PNG but not really")},
      {"empty", QByteArray()},
      {"10 x 8 instead of 12 x 8", wrong_size},
      {"at the 1x size", same_size},
  };
  for (const auto& c : cases) {
    QFile::remove(dir.filePath(QStringLiteral("pic@2x.png")));
    if (c.bytes) write(QStringLiteral("pic@2x.png"), *c.bytes);
    testing::QtMessageLog log;
    const QPixmap shown = load_required_picture(QStringLiteral("pic.png"), 2);
    EXPECT_EQ(shown.devicePixelRatio(), 1.0) << c.what;
    EXPECT_EQ(pixels(shown), single) << c.what;
    EXPECT_TRUE(log.messages().isEmpty()) << c.what << ": " << log.messages().join(u'\n').toStdString();
  }
}

// The 1x file stays required at either density, a good @2x file or not.
TEST_F(LoadRequiredPicture, AMissingOrBrokenPictureStopsAtEitherDensityNamingIt) {
  ASSERT_TRUE(twice.save(dir.filePath(QStringLiteral("pic@2x.png")), "PNG"));
  for (const bool missing : {true, false}) {
    if (missing) {
      ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("pic.png"))));
    } else {
      write(QStringLiteral("pic.png"), QByteArrayLiteral("\x89PNG but not really"));
    }
    for (const int density : {1, 2}) {
      try {
        load_required_picture(QStringLiteral("pic.png"), density);
        ADD_FAILURE() << "no failure, density " << density << (missing ? ", missing" : ", broken");
      } catch (const RequiredPictureError& error) {
        EXPECT_EQ(error.file(), resource_path(QStringLiteral("pic.png")));
      }
    }
  }
}

TEST(DoubleDensityPath, PutsTheMarkBeforeTheExtension) {
  EXPECT_EQ(double_density_path(QStringLiteral("/opt/qvg/qel_vardek_logo_app.png")),
            QStringLiteral("/opt/qvg/qel_vardek_logo_app@2x.png"));
  EXPECT_EQ(double_density_path(QStringLiteral("a.b.png")), QStringLiteral("a.b@2x.png"));
  EXPECT_EQ(double_density_path(QStringLiteral("picture")), QStringLiteral("picture@2x"));
}

TEST(PictureDensity, IsOneOnAScreenOfOneDevicePixelPerPixel) {
  ASSERT_EQ(qApp->devicePixelRatio(), 1.0);
  QWidget widget;
  EXPECT_EQ(picture_density(widget), 1);
}

TEST(LoadIcon, TakesEveryImageOfTheFileAndNothingFromAnUnreadableOne) {
  const QIcon icon = load_icon(resource_path(QStringLiteral("qel-vardek-logo.ico")));
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes().size(), 4);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString junk = dir.filePath(QStringLiteral("junk.ico"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // An icon header that promises five images, then no directory at all.
  static constexpr char damaged[] = "\x00\x00\x01\x00\x05\x00not an icon at all";
  file.write(damaged, sizeof damaged - 1);
  file.close();
  EXPECT_TRUE(load_icon(junk).isNull());
  EXPECT_TRUE(load_icon(dir.filePath(QStringLiteral("absent.ico"))).isNull());
}

TEST(ChakraFont, UsesTheFontFileAndFallsBackToSegoeUi) {
  const QString real = chakra_ttf_path();
  ASSERT_TRUE(QFileInfo::exists(real)) << real.toStdString();

  const QFont regular = chakra_font(11);
  EXPECT_EQ(QFontInfo(regular).family(), QStringLiteral("Chakra Petch"));
  EXPECT_EQ(regular.pointSize(), 11);
  const QFont bold = chakra_font(15, QFont::Bold);
  EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("Chakra Petch"));
  EXPECT_EQ(bold.weight(), QFont::Bold);

  QTemporaryDir dir;
  const QString not_a_font = dir.filePath(QStringLiteral("ChakraPetch-Regular.ttf"));
  QFile file(not_a_font);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a font");
  file.close();
  for (const QString& path : {dir.filePath(QStringLiteral("missing.ttf")), not_a_font}) {
    set_chakra_ttf_path(path);
    const QFont fallback = chakra_font(9, QFont::Bold);
    EXPECT_EQ(fallback.family(), QStringLiteral("Segoe UI")) << path.toStdString();
    EXPECT_EQ(fallback.pointSize(), 9);
    EXPECT_EQ(fallback.weight(), QFont::Bold);
  }
  set_chakra_ttf_path(real);
}

}  // namespace
}  // namespace qvg
