// The shared window pieces: the look follows the palette's lightness and its changes, every icon draws
// in its tint, and the plain buttons light up only under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "app/ui/rows.h"
#include "app/ui/theme.h"
#include "shots.h"

namespace kirova::app::ui {
namespace {

using testing::near;
using testing::palette_for;

TEST(Theme, DarkOrLightFollowsTheWindowColour) {
  EXPECT_TRUE(is_dark(palette_for(true)));
  EXPECT_FALSE(is_dark(palette_for(false)));
  EXPECT_NE(colours(palette_for(true)).orange, colours(palette_for(false)).orange);

  QWidget window;
  window.setPalette(palette_for(false));
  StatusLine line(&window);
  const QColor light = line.palette().color(QPalette::WindowText);
  int changes = 0;
  follow_palette(&window, [&] { ++changes; });
  window.setPalette(palette_for(true));
  EXPECT_GE(changes, 1);
  // The secondary line took the dark palette's dimmer text colour.
  EXPECT_NE(line.palette().color(QPalette::WindowText), light);
  EXPECT_GT(line.palette().color(QPalette::WindowText).lightness(), 128);
}

TEST(Icons, EachDrawsInItsTint) {
  for (const Icon icon :
       {Icon::tv, Icon::tv_filled, Icon::exclamation_mark, Icon::warning, Icon::check_circle}) {
    const QImage image = icon_pixmap(icon, QColor(0, 200, 0), QSize(24, 24), 2).toImage();
    ASSERT_EQ(image.size(), QSize(48, 48));
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.alpha() == 255) {
          EXPECT_TRUE(near(pixel, QColor(0, 200, 0), 2)) << static_cast<int>(icon);
          ++tinted;
        }
      }
    }
    EXPECT_GT(tinted, 40) << static_cast<int>(icon);
  }
}

TEST(MenuButton, HighlightsOnlyUnderThePointerAndClicksAnywhere) {
  QWidget window;
  window.setPalette(palette_for(true));
  auto* layout = new QVBoxLayout(&window);
  auto* button = new MenuButton("Settings…");
  layout->addWidget(button);
  window.resize(280, 60);
  window.show();
  const QColor before = button->grab().toImage().pixelColor(button->width() - 10, button->height() / 2);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(button, &enter);
  EXPECT_TRUE(button->hovering());
  // The highlight reaches the far edge, not only the title.
  const QColor lit = button->grab().toImage().pixelColor(button->width() - 10, button->height() / 2);
  EXPECT_NE(lit, before);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_FALSE(button->hovering());

  QSignalSpy clicks(button, &QAbstractButton::clicked);
  button->click();
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace kirova::app::ui
