// Screenshots of every step in both looks, left in the build tree for a person to look at (run under
// Xvfb with QT_QPA_PLATFORM=xcb for a real window); the probes check the colours that carry meaning.
#include <QRadioButton>

#include "app/ui/theme.h"
#include "fixture.h"
#include "shots.h"

namespace kirova::app::onboarding {
namespace {

using namespace std::chrono_literals;
using ui::testing::grab;
using ui::testing::near;
using ui::testing::palette_for;
using ui::testing::save_shot;

class ShotsTest : public OnboardingWindowTest {
 protected:
  // The colour of `widget`'s point `at` in a shot of the whole window.
  QColor probe(const QImage& shot, const QWidget* widget, QPoint at) {
    const QPoint in_window = widget->mapTo(window.data(), at);
    return shot.pixelColor(in_window * shot.devicePixelRatio());
  }
  QImage shot(const QString& name) {
    const QImage image = grab(window.data());
    save_shot(image, "onboarding-" + name);
    return image;
  }
};

TEST_F(ShotsTest, EveryStepInBothLooks) {
  engine->draw = [](const models::Showing& showing) -> models::EngineResult<std::string> {
    return jpeg_of(showing.face_id == "agents" ? QColor(0x1C, 0x3D, 0x5A) : QColor(0x5A, 0x3D, 0x1C));
  };
  for (const bool dark : {true, false}) {
    drop_models();
    store = std::make_shared<models::MemoryStore>();
    make_models();
    const QString look = dark ? "-dark" : "-light";
    const QPalette palette = palette_for(dark);
    const ui::Colours colours = ui::colours(palette);
    open();
    window->setPalette(palette);
    settle();

    const QImage welcome_shot = shot("welcome" + look);
    const auto* symbol = part(welcome(), "welcomeSymbol");
    // The left side of the television's outline, half way down its screen.
    EXPECT_TRUE(near(probe(welcome_shot, symbol, {6, 24}), colours.tint)) << look.toStdString();

    to_find_tv();
    shot("find-looking" + look);
    found(std::vector<TV>{tv_a, tv_b});
    find_step().picker()->button(tv_a.id())->click();
    shot("find-list" + look);

    search_again(std::unexpected(models::EngineError{"Operation not permitted (os error 1)"}));
    clock->advance(10s);
    settle();
    const QImage blocked = shot("find-blocked" + look);
    const auto* triangle = part(find_step(), "blockedIcon");
    // Inside the triangle, clear of its exclamation mark.
    EXPECT_TRUE(near(probe(blocked, triangle, {5, 11}), colours.yellow)) << look.toStdString();

    drop_models();
    store = std::make_shared<models::MemoryStore>();
    make_models();
    open();
    window->setPalette(palette);
    to_find_tv();
    found(std::vector<TV>{});
    clock->advance(20s);
    settle();
    shot("find-nothing" + look);

    part<QPushButton>(find_step(), "skipButton")->click();
    settle();
    ASSERT_TRUE(settings->thumbnails().contains("home"));
    models::spawn([this] { return settings->faces().select(settings->faces().faces().back()); });
    settle();
    const QImage choose = shot("choose-face" + look);
    FaceCard* home = choose_step().card("home");
    FaceCard* agents = choose_step().card("agents");
    ASSERT_TRUE(home->isChecked());
    EXPECT_EQ(agents->findChild<QLabel*>("faceCaption")->palette().color(QPalette::WindowText),
              colours.secondary);
    const int middle = static_cast<int>(FacePicture::height_px / 2);
    EXPECT_TRUE(near(probe(choose, home->picture(), {1, middle}), colours.tint)) << look.toStdString();
    EXPECT_TRUE(near(probe(choose, home->picture(), {2, middle}), colours.tint)) << look.toStdString();
    // One pixel of the separator over the thumbnail, then the thumbnail itself.
    const QColor thumbnail(0x1C, 0x3D, 0x5A);
    const double alpha = colours.separator.alphaF();
    const auto over = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    const QColor separator_line = QColor::fromRgbF(over(colours.separator.redF(), thumbnail.redF()),
                                                   over(colours.separator.greenF(), thumbnail.greenF()),
                                                   over(colours.separator.blueF(), thumbnail.blueF()));
    EXPECT_TRUE(near(probe(choose, agents->picture(), {0, middle}), separator_line, 10))
        << look.toStdString();
    EXPECT_TRUE(near(probe(choose, agents->picture(), {1, middle}), thumbnail, 10)) << look.toStdString();
    EXPECT_TRUE(near(probe(choose, agents->picture(), {100, middle}), thumbnail, 10)) << look.toStdString();
  }
}

}  // namespace
}  // namespace kirova::app::onboarding
