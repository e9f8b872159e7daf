// The last step's cards: one per face in the faces model's order, kept by face id, with their captions and
// thumbnails; a click selects the face; the line shown while there are no faces.
#include "fixture.h"

namespace kirova::app::onboarding {
namespace {

using FaceCardsTest = OnboardingWindowTest;

// Exercises the face cards through the real window and models, with the fake engine supplying
// faces, pictures or a listing error. Each test prepares the engine before opening the window
// where the first listing matters, then walks to the last step with the fixture's helpers. Clicks
// and reloads only start work, so settle has to run before their results are checked.
TEST_F(FaceCardsTest, EachFaceHasACardWithItsCaptionInTheListsOrder) {
  engine->faces.push_back(models::Face{"clock", "Clock", "A large clock", {}, {}, {}, true});
  open();
  to_choose_face({tv_a});
  const auto& faces = settings->faces().faces();
  // Two faces from SetUp and the clock added above.
  ASSERT_EQ(faces.size(), 3u);
  struct Case {
    const char* id;
    const char* name;
    const char* caption;
  };
  // The captions expected for agents and home differ from the texts SetUp gives those faces, while
  // the clock's is the engine's text unchanged.
  const Case cases[] = {{"agents", "Agents", "Your coding agents"},
                        {"home", "Home", "Calendar, weather and reminders"},
                        {"clock", "Clock", "A large clock"}};
  // Below zero, so that a first card at x 0 passes; after it, each card must lie strictly to the
  // right of the one before.
  int x = -1;
  for (const Case& c : cases) {
    FaceCard* card = choose_step().card(c.id);
    ASSERT_NE(card, nullptr) << c.id;
    EXPECT_EQ(card->objectName(), QString("faceCard:") + c.id);
    EXPECT_EQ(card->findChild<QLabel*>("faceName")->text(), c.name);
    EXPECT_EQ(card->caption(), c.caption);
    EXPECT_EQ(card->width(), FaceCard::width_px);
    EXPECT_GT(card->x(), x) << "in the list's order";
    x = card->x();
  }
  EXPECT_FALSE(shown(choose_step(), "facesPlaceholder"));
}

TEST_F(FaceCardsTest, AThumbnailThatReadsAsAnImageReplacesTheSpinner) {
  engine->faces.push_back(models::Face{"clock", "Clock", "A large clock", {}, {}, {}, true});
  // Three outcomes in one run: a readable JPEG for agents, bytes that are no image for home, and
  // an error for the clock.
  engine->draw = [](const models::Showing& showing) -> models::EngineResult<std::string> {
    if (showing.face_id == "agents") return jpeg_of(QColor(0x20, 0xA0, 0x60));
    if (showing.face_id == "home") return std::string("not an image");
    return std::unexpected(models::EngineError{"no picture"});
  };
  open();
  to_choose_face({tv_a});
  ASSERT_TRUE(settings->thumbnails().contains("agents"));
  FaceCard* agents = choose_step().card("agents");
  EXPECT_TRUE(agents->picture()->has_image());
  EXPECT_FALSE(agents->picture()->spinner_shown());
  // Undecodable bytes and a failed drawing look alike on the card: no picture, and the spinner
  // stays.
  for (const char* id : {"home", "clock"}) {
    EXPECT_FALSE(choose_step().card(id)->picture()->has_image()) << id;
    EXPECT_TRUE(choose_step().card(id)->picture()->spinner_shown()) << id;
  }
}

TEST_F(FaceCardsTest, ClickingACardSelectsItsFaceAndTheCardsStay) {
  open();
  to_choose_face({tv_a});
  FaceCard* agents = choose_step().card("agents");
  FaceCard* home = choose_step().card("home");
  ASSERT_NE(agents, nullptr);
  ASSERT_NE(home, nullptr);
  const bool agents_first = settings->faces().selected_id() == "agents";
  EXPECT_EQ(agents->isChecked(), agents_first);

  home->click();
  // Holds only when home was not the face selected at the start.
  EXPECT_NE(settings->faces().selected_id(), "home") << "the click only starts the selection";
  settle();
  EXPECT_EQ(settings->faces().selected_id(), "home");
  EXPECT_TRUE(home->isChecked());
  EXPECT_TRUE(home->value().selected);
  EXPECT_FALSE(agents->isChecked());
  // A click on the selected card leaves it selected.
  home->click();
  settle();
  EXPECT_TRUE(home->isChecked());

  // A new listing and new thumbnails update the same cards.
  engine->draw = [](const models::Showing&) -> models::EngineResult<std::string> {
    return jpeg_of(Qt::darkBlue);
  };
  models::spawn([this] { return settings->reload_faces(); });
  settle();
  // Compares pointers, so a reload that rebuilt the cards instead of updating them would fail even
  // with equal content.
  EXPECT_EQ(choose_step().card("agents"), agents);
  EXPECT_EQ(choose_step().card("home"), home);
  EXPECT_TRUE(home->picture()->has_image());
}

TEST_F(FaceCardsTest, WithoutFacesALineStandsInAndTheLastButtonStillEnds) {
  engine->list_error = "faces: the folder cannot be read";
  open();
  to_find_tv();
  // Skip reaches the last step without the search having been answered, so no television is needed
  // here.
  part<QPushButton>(find_step(), "skipButton")->click();
  settle();
  QLabel* placeholder = part<QLabel>(choose_step(), "facesPlaceholder");
  EXPECT_TRUE(shown(choose_step(), "facesPlaceholder"));
  EXPECT_EQ(placeholder->text(), "Faces unavailable");
  // Reading load_error requires the failed listing to have been recorded; the next check makes
  // sure the engine's own words are part of it.
  EXPECT_EQ(placeholder->toolTip().toStdString(), *settings->faces().load_error());
  EXPECT_NE(placeholder->toolTip().indexOf("the folder cannot be read"), -1);
  EXPECT_TRUE(choose_step().findChildren<FaceCard*>().isEmpty());

  finish_button()->click();
  settle();
  // The pointer turns null once the window is destroyed: ending onboarding closes it, closeEvent
  // asks for deletion, and settle lets that happen.
  EXPECT_FALSE(window);
  EXPECT_TRUE(store->onboarded());
}

TEST_F(FaceCardsTest, BeforeTheFirstListingTheLineSaysTheyAreLoading) {
  open();
  EXPECT_TRUE(settings->faces().faces().empty());
  // All steps are built with the window, so the last one can be inspected while the welcome step
  // is still in front.
  QLabel* placeholder = part<QLabel>(choose_step(), "facesPlaceholder");
  EXPECT_TRUE(shown(choose_step(), "facesPlaceholder"));
  EXPECT_EQ(placeholder->text(), "Loading faces…");
  EXPECT_EQ(placeholder->toolTip(), "");
}

}  // namespace
}  // namespace kirova::app::onboarding
