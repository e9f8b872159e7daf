// The control chosen per option kind, the switch's writes, the swatch row's ring, values and shades, and
// the text field's commit rules under real focus changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/settings/option_control.h"
#include "models/async.h"
#include "shots.h"

namespace kirova::app::settings {
namespace {

using Kind = models::FaceOption::Kind;
using models::FaceOption;
using Strings = std::vector<std::string>;

// Builds each control from a hand-made option and checks both directions: the value passed in must
// show in the child widgets, and clicks and keys must reach the setter as strings. Child widgets
// are found by object name. The setters just append to a list and feed nothing back, so a test
// that needs the control to see a stored value calls set_value itself. The text field tests also
// need a shown, active window, because their commits hang on real focus changes.
FaceOption choice(std::vector<std::string> ids) {
  // The first id doubles as the default, so `ids` must not be empty: front() on an empty vector is
  // undefined.
  FaceOption option{"look", "Look", Kind::choice, {}, ids.front()};
  // The label differs from the id ("Label c" for "c"), so a test can tell the text shown from the
  // value written.
  for (const auto& id : ids) option.choices.push_back({id, "Label " + id});
  return option;
}

// It lists no choices of its own, yet the row still offers the seven palette swatches the tests
// below count.
const FaceOption colour{"accent", "Accent", Kind::colour, {}, "#0a84ff"};

// Three plain choices still fit as segments and a fourth turns them into a menu. Choices become
// swatches when their ids are palette colours; a single id that is not, "mauve" here, brings the
// segments back.
TEST(OptionControl, TheControlFollowsTheKind) {
  struct Case {
    FaceOption option;
    std::string value;
    OptionControl::Shape shape;
  };
  const Case cases[] = {
      {choice({"a", "b", "c"}), "a", OptionControl::Shape::segmented},
      {choice({"a", "b", "c", "d"}), "a", OptionControl::Shape::menu},
      {choice({"blue", "green", "pink"}), "blue", OptionControl::Shape::swatches},
      {choice({"blue", "mauve"}), "blue", OptionControl::Shape::segmented},
      {colour, "#0a84ff", OptionControl::Shape::swatches},
      {{"on", "On", Kind::toggle, {}, "true"}, "true", OptionControl::Shape::toggle},
      {{"title", "Title", Kind::text, {}, "Hi"}, "Hi", OptionControl::Shape::text},
  };
  for (const auto& c : cases) {
    // A null setter will do here, as nothing is clicked.
    OptionControl control(c.option, c.value, nullptr);
    EXPECT_EQ(control.shape(), c.shape) << c.option.choices.size();
  }
}

TEST(OptionControl, ChoicesShowTheValueAndWriteTheChosenId) {
  Strings written;
  // Both controls below share this setter, so `written` gathers the segment's "c" first and then
  // the menu's "d".
  const auto set = [&](const std::string& value) { written.push_back(value); };
  OptionControl segmented(choice({"a", "b", "c"}), "b", set);
  EXPECT_TRUE(segmented.findChild<QPushButton*>("segment:b")->isChecked());
  EXPECT_FALSE(segmented.findChild<QPushButton*>("segment:a")->isChecked());
  // The chosen segment stands out by the accent, not only by Fusion's faint sunken look.
  const auto highlight = segmented.palette().color(QPalette::Highlight);
  EXPECT_EQ(segmented.findChild<QPushButton*>("segment:b")->palette().color(QPalette::Button), highlight);
  EXPECT_NE(segmented.findChild<QPushButton*>("segment:a")->palette().color(QPalette::Button), highlight);
  EXPECT_TRUE(segmented.findChild<QPushButton*>("segment:b")->font().bold());
  // Nobody calls set_value after this click, so the highlight has to move from b to c by the click
  // alone.
  segmented.findChild<QPushButton*>("segment:c")->click();
  EXPECT_EQ(segmented.findChild<QPushButton*>("segment:c")->palette().color(QPalette::Button), highlight);
  EXPECT_NE(segmented.findChild<QPushButton*>("segment:b")->palette().color(QPalette::Button), highlight);
  // The click left c checked, so an unmatched value has to clear a segment, not merely skip
  // checking one.
  segmented.set_value(choice({"a", "b", "c"}), "unknown");
  for (const char* id : {"segment:a", "segment:b", "segment:c"})
    EXPECT_FALSE(segmented.findChild<QPushButton*>(id)->isChecked()) << "an unknown value chooses none";

  OptionControl menu(choice({"a", "b", "c", "d"}), "c", set);
  auto* picker = menu.findChild<QComboBox*>("menu");
  EXPECT_EQ(picker->currentText(), "Label c");
  EXPECT_EQ(picker->count(), 4);
  // QComboBox emits activated for a user's pick, not for setCurrentIndex, so the test emits it by
  // hand. The single "d" in `written` shows that the index change did not write as well.
  picker->setCurrentIndex(3);
  emit picker->activated(3);
  EXPECT_EQ(written, (Strings{"c", "d"}));
}

// The comparison is exact. The first click turns the box off and writes "false"; "TRUE" is not
// "true", so it stays off; the second click therefore writes "true". set_value itself adds nothing
// to the list.
TEST(OptionControl, ASwitchIsOnExactlyForTrue) {
  const FaceOption toggle{"on", "Show it", Kind::toggle, {}, "true"};
  Strings written;
  OptionControl control(toggle, "true", [&](const std::string& value) { written.push_back(value); });
  auto* box = control.findChild<QCheckBox*>("toggle");
  EXPECT_EQ(box->text(), "Show it");
  EXPECT_TRUE(box->isChecked());
  box->click();
  control.set_value(toggle, "TRUE");
  EXPECT_FALSE(box->isChecked());
  box->click();
  EXPECT_EQ(written, (Strings{"false", "true"}));
  EXPECT_EQ(control.findChild<QCheckBox*>("toggle"), box) << "a new value keeps the control";
}

TEST(SwatchRow, TheRingFollowsTheValueInAnyCaseAndEitherShade) {
  struct Case {
    std::string value;
    std::string ringed;
  };
  // An upper-case value and blue's light shade #007aff both have to ring the swatch keyed by the
  // dark shade #0a84ff.
  const Case cases[] = {{"#0A84FF", "#0a84ff"}, {"#007aff", "#0a84ff"}, {"#30d158", "#30d158"}};
  for (const auto& c : cases) {
    OptionControl control(colour, c.value, nullptr);
    auto* row = control.findChild<SwatchRow*>();
    ASSERT_NE(row, nullptr);
    // Seven, not eight: another case or the light shade of a palette colour must not be taken for
    // a colour of the user's own.
    EXPECT_EQ(row->values().size(), 7u) << c.value;
    for (const auto& value : row->values())
      EXPECT_EQ(row->swatch(value)->selected(), value == c.ringed) << c.value << " " << value;
  }
}

TEST(SwatchRow, AColourOfTheUsersOwnIsTheEighthSwatch) {
  OptionControl control(colour, "#12ab34", nullptr);
  auto* row = control.findChild<SwatchRow*>();
  ASSERT_EQ(row->values().size(), 8u);
  SwatchButton* own = row->swatch("#12ab34");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(row->values().back(), "#12ab34");
  EXPECT_TRUE(own->selected());
  // A colour outside the palette has no name, so its tip is the value itself.
  EXPECT_EQ(own->toolTip(), "#12ab34");
  // Compared through rgb() because QColor's == also compares the colour spec.
  EXPECT_EQ(own->fill().rgb(), QColor(0x12, 0xab, 0x34).rgb());

  // Choosing a palette colour drops the extra swatch and keeps the others' buttons.
  SwatchButton* blue = row->swatch("#0a84ff");
  // The row no longer holds the extra swatch after this, so `own` must not be used below; `blue`
  // must still be the same button.
  control.set_value(colour, "#0a84ff");
  EXPECT_EQ(row->values().size(), 7u);
  EXPECT_EQ(row->swatch("#0a84ff"), blue);
  EXPECT_TRUE(blue->selected());
}

TEST(SwatchRow, BlueWritesItsDarkShadeInBothLooksAndTheCirclesFollowTheLook) {
  // Declared before `holder`, which deletes the control, so the list outlives the setter that
  // refers to it.
  Strings written;
  QWidget holder;
  auto* layout = new QVBoxLayout(&holder);
  auto* control = new OptionControl(colour, "#0a84ff", [&](const std::string& v) { written.push_back(v); });
  layout->addWidget(control);
  auto* row = control->findChild<SwatchRow*>();
  for (const bool dark : {true, false}) {
    // Set on the parent: Qt hands the palette down to the swatches, and fill() must follow without
    // another set_value.
    holder.setPalette(ui::testing::palette_for(dark));
    SwatchButton* blue = row->swatch("#0a84ff");
    EXPECT_EQ(blue->toolTip(), "Blue");
    EXPECT_EQ(blue->fill().rgb(), dark ? QColor(0x0a, 0x84, 0xff).rgb() : QColor(0x00, 0x7a, 0xff).rgb());
    EXPECT_TRUE(blue->selected()) << "the ring stays";
    // In the light look the circle shows #007aff, but the click still writes #0a84ff, so the
    // stored value does not depend on the look.
    blue->click();
  }
  EXPECT_EQ(written, (Strings{"#0a84ff", "#0a84ff"}));
}

TEST(SwatchRow, PaletteChoicesCarryTheirLabelsAndWriteTheirIds) {
  FaceOption option = choice({"blue", "green"});
  // A label unlike the colour's name proves that the tip comes from the option.
  option.choices[1].label = "Forest";
  Strings written;
  OptionControl control(option, "blue", [&](const std::string& v) { written.push_back(v); });
  auto* row = control.findChild<SwatchRow*>();
  EXPECT_EQ(row->values(), (Strings{"blue", "green"}));
  EXPECT_EQ(row->swatch("green")->toolTip(), "Forest");
  EXPECT_EQ(row->swatch("green")->fill().rgb(), QColor(0x24, 0x8a, 0x3d).rgb())
      << "the light shade by default";
  row->swatch("green")->click();
  EXPECT_EQ(written, Strings{"green"});
}

// A shown, active window with the text field and another control to move the focus to.
class TextOptionTest : public ::testing::Test {
 protected:
  // Qt gives keyboard focus to a widget in the active window, hence show() and setActiveWindow()
  // before any test moves the focus. The layout makes `window` the parent of both widgets, which
  // frees them.
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    control = new OptionControl(option, "Hello", [this](const std::string& v) { written.push_back(v); });
    layout->addWidget(control);
    other = new QLineEdit(&window);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    field = control->findChild<QLineEdit*>("textOption");
  }
  // Events are processed at once so that a commit caused by leaving a field has happened before
  // the next check.
  void focus(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }

  const FaceOption option{"title", "Title", Kind::text, {}, "Welcome"};
  // Before the window: a field focused as the window goes still commits its text.
  Strings written;
  QWidget window;
  OptionControl* control;
  QLineEdit* other;
  QLineEdit* field;
};

TEST_F(TextOptionTest, TypingWritesNothingUntilReturnOrLeaving) {
  EXPECT_EQ(field->text(), "Hello");
  EXPECT_EQ(field->placeholderText(), "Welcome");
  focus(field);
  ASSERT_TRUE(field->hasFocus());
  // Typing replaces the selected "Hello"; without this the keys would be added to it.
  field->selectAll();
  QTest::keyClicks(field, "Hi there");
  EXPECT_TRUE(written.empty());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(written, Strings{"Hi there"});
  control->set_value(option, "Hi there");  // the faces model kept it
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(written, Strings{"Hi there"}) << "Return again without a change writes nothing";

  // Return left the cursor at the end, so the text becomes "Hi there!" and leaving the field
  // commits it.
  QTest::keyClicks(field, "!");
  focus(other);
  EXPECT_EQ(written, (Strings{"Hi there", "Hi there!"}));
  control->set_value(option, "Hi there!");
  focus(field);
  focus(other);
  EXPECT_EQ(written.size(), 2u) << "leaving an unchanged field writes nothing";

  // An emptied field is written like any text.
  focus(field);
  field->clear();
  QTest::keyClick(field, Qt::Key_Return);
  // The empty text itself is written, not the default "Welcome" that the placeholder shows.
  EXPECT_EQ(written.back(), "");
}

TEST_F(TextOptionTest, AnOutsideChangeReplacesTheDraftOnlyWhileNotFocused) {
  // The focus has to be elsewhere first, or the outside value would be held back as it is further
  // down.
  focus(other);
  control->set_value(option, "From the AI app");
  EXPECT_EQ(field->text(), "From the AI app");
  focus(field);
  // QLineEdit does not select its text for OtherFocusReason, so these keys are added at the end.
  QTest::keyClicks(field, " and me");
  control->set_value(option, "Changed again");
  EXPECT_EQ(field->text(), "From the AI app and me") << "the user's draft stays while focused";
  // Leaving commits the draft over "Changed again". The single entry in `written` also shows that
  // outside changes are not written back.
  focus(other);
  EXPECT_EQ(written, Strings{"From the AI app and me"});
}

}  // namespace
}  // namespace kirova::app::settings
