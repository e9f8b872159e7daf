// The section's four states by the feed's access, each with its "Choose Folder…" button, and the list
// switches kept by id.
#include "app/settings/access_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "app/settings/hex_color.h"
#include "app/settings/wording.h"
#include "app/ui/rows.h"
#include "models/async.h"

namespace kirova::app::settings {

using models::Access;

namespace {

// Shows one kind of calendar data according to the feed's access and sends the user's choices back
// to the feed. Data flows one way: the feed's signals call refresh(), which reads access, lists
// and switches afresh, while clicks start the two coroutines here and do not change the section's
// own state. The coroutines take their arguments by value and the feed by guarded pointer, because
// they can outlive the click, the row and the section. Rows are matched by list id, so a refresh
// reuses the widgets.
QCoro::Task<> request(QPointer<models::CalendarFeed> feed, models::EventKind kind) {
  if (feed) co_await feed->request_access(kind);
}

// The id is a copy owned by the coroutine; a reference into the row's lambda could dangle once the
// coroutine has been suspended.
QCoro::Task<> show_list(QPointer<models::CalendarFeed> feed, bool shown, std::string id,
                        models::EventKind kind) {
  if (feed) co_await feed->set_shown(shown, std::move(id), kind);
}

QPushButton* button(const QString& title, const QString& name) {
  auto* pressed = new QPushButton(title);
  pressed->setObjectName(name);
  return pressed;
}

}  // namespace

ListToggle::ListToggle(std::function<void(bool)> switched, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  // The dot is painted in the 10 px left free before the title.
  layout->setContentsMargins(18, 0, 0, 0);
  layout->setSpacing(8);
  title_ = text_label("", this, "title");
  title_->setWordWrap(false);
  layout->addWidget(title_);
  account_ = text_label("", this, "account");
  account_->setWordWrap(false);
  ui::make_secondary(account_);
  layout->addWidget(account_);
  layout->addStretch(1);
  toggle_ = new QCheckBox(this);
  toggle_->setObjectName("toggle");
  layout->addWidget(toggle_);
  // clicked and not toggled: the setChecked() calls here and in set_value() would emit toggled too
  // and report a change the user never made.
  connect(toggle_, &QCheckBox::clicked, this, [this, switched = std::move(switched)](bool on) {
    switched(on);
    // The switch shows the feed's value until the feed has stored the new one.
    toggle_->setChecked(!on);
  });
}

void ListToggle::set_value(const models::DataList& list, bool shown) {
  dot_ = hex_color(list.color);
  ui::set_text(title_, QString::fromStdString(list.title));
  ui::set_text(account_, QString::fromStdString(list.account));
  show_if(account_, !list.account.empty());
  toggle_->setAccessibleName(QString::fromStdString(list.title));
  if (toggle_->isChecked() != shown) toggle_->setChecked(shown);
  // The dot is painted by this widget itself, so a new colour alone would not cause a repaint.
  update();
}

void ListToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot_);
  // Centred vertically: at a height of 25 the dot starts at 7.5 and ends at 17.5, and dividing by
  // 2.0 keeps that half pixel. It ends at x = 10, 8 px before the title.
  painter.drawEllipse(QRectF(0, (height() - 10) / 2.0, 10, 10));
}

AccessSection::AccessSection(models::CalendarFeed& feed, models::EventKind kind, ChooseCalendarFolder choose,
                             QWidget* parent, ChosenCalendarFolder chosen)
    : Section(kind == models::EventKind::events ? "calendarsSection" : "remindersSection", parent),
      feed_(&feed),
      kind_(kind),
      choose_(std::move(choose)),
      chosen_(std::move(chosen)) {
  set_header(access_header(kind));
  // Every state keeps a way to another folder, so a folder once chosen can always be changed.
  auto choose_button = [this] {
    // Each call makes a new button, since a widget can sit in one row only. The three share an
    // object name, so a lookup by name has to start from the row.
    auto* choose = button("Choose Folder…", "chooseFolderButton");
    connect(choose, &QPushButton::clicked, this, &AccessSection::ask_for_folder);
    return choose;
  };
  ask_row_ = labelled_row(access_explanation(kind), "", choose_button(), card(), "askRow");
  rows()->addWidget(ask_row_);
  denied_row_ = labelled_row(access_denied_text(kind), "", choose_button(), card(), "deniedRow");
  rows()->addWidget(denied_row_);
  restricted_ = text_label(access_restricted_text(kind), card(), "restricted");
  ui::make_secondary(restricted_);
  rows()->addWidget(restricted_);
  no_lists_ = text_label(no_lists_text(kind), card(), "noLists");
  ui::make_secondary(no_lists_);
  rows()->addWidget(no_lists_);
  lists_ = new QVBoxLayout;
  lists_->setSpacing(8);
  rows()->addLayout(lists_);
  folder_row_ = labelled_row("", "", choose_button(), card(), "folderRow");
  rows()->addWidget(folder_row_);
  for (const auto signal : {&models::CalendarFeed::access_changed, &models::CalendarFeed::lists_changed,
                            &models::CalendarFeed::hidden_changed})
    connect(&feed, signal, this, &AccessSection::refresh);
  // The signals report later changes only, so the first state is filled in here, once every row
  // that refresh() touches has been made.
  refresh();
}

ListToggle* AccessSection::list(const std::string& id) const {
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

void AccessSection::ask_for_folder() {
  // The callback holds copies and not this section, since the folder may be picked after the
  // section is gone.
  QPointer<models::CalendarFeed> feed = feed_;
  const auto kind = kind_;
  auto chosen = [feed, kind] { models::spawn([feed, kind] { return request(feed, kind); }); };
  if (choose_) {
    choose_(window(), chosen);
  } else {
    // With no chooser given, access is requested at once.
    chosen();
  }
}

void AccessSection::refresh() {
  if (!feed_) return;
  const Access access = feed_->access(kind_);
  const bool granted = access == Access::granted;
  show_if(ask_row_, access == Access::not_determined);
  show_if(denied_row_, access == Access::denied);
  show_if(restricted_, access == Access::restricted);
  // The restricted text is a plain label without a button, so this row supplies one there as well
  // as when access is granted. The other two states have the button in their own row.
  show_if(folder_row_, granted || access == Access::restricted);
  set_footer(granted ? "Only what's switched on shows on the TV." : QString());

  // A lasting empty list lets the reference below bind to either choice without copying. Without
  // access it stands in for whatever the feed holds, so no switches are kept.
  static const std::vector<models::DataList> none;
  const auto& all = feed_->lists();
  const auto entry = all.find(kind_);
  const auto& lists = granted && entry != all.end() ? entry->second : none;
  // The folder's name is asked for on every refresh, so the text follows a newly chosen folder.
  ui::set_text(no_lists_, no_lists_text(kind_, chosen_ ? chosen_() : QString()));
  show_if(no_lists_, granted && lists.empty());
  std::map<std::string, ListToggle*> kept;
  for (std::size_t index = 0; index < lists.size(); ++index) {
    const auto& data = lists[index];
    ListToggle* row = list(data.id);
    if (row == nullptr) {
      QPointer<models::CalendarFeed> feed = feed_;
      row = new ListToggle(
          [feed, id = data.id, kind = kind_](bool on) {
            // The id is captured by value, because data refers to an entry of the feed's list,
            // which a later update may replace.
            models::spawn([feed, on, id, kind] { return show_list(feed, on, id, kind); });
          },
          card());
      row->setObjectName(QString::fromStdString("list:" + data.id));
    }
    row->set_value(data, feed_->is_shown(data.id, kind_));
    // A new row has index -1 and is always inserted. When A, B, C becomes C, A, B, only C moves:
    // once it is at 0, A and B already stand at 1 and 2.
    if (lists_->indexOf(row) != static_cast<int>(index)) {
      lists_->removeWidget(row);
      lists_->insertWidget(static_cast<int>(index), row);
    }
    // A child made while its parent is already on screen starts hidden, so it is shown explicitly.
    row->setVisible(true);
    kept[data.id] = row;
  }
  // This comes last because list() looks rows up in by_id_ throughout the loop. Rows missing from
  // kept belong to lists the feed no longer gives.
  keep_only(by_id_, std::move(kept));
}

}  // namespace kirova::app::settings
